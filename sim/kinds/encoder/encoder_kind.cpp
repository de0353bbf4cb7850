// Encoder modules: the three counters and the index inputs.
#include "sim/kinds/command_words.h"
#include "sim/kinds/encoder/encoder_module.h"
#include "sim/kinds/module_kind.h"

#include <array>
#include <optional>

namespace pacsim {
namespace {

// Both values are optional, so apply() changes only what the scenario names.
struct EncoderConfig {
    std::optional<std::array<uint16_t, 3>> counts; // already taken modulo 65536
    std::optional<uint8_t> index;
};

class EncoderKind : public ModuleKind {
  public:
    std::string_view noun() const override { return "an encoder module"; }
    std::vector<std::string_view> keys() const override { return {"counts", "index"}; }
    bool holds(const Device &device) const override
    {
        return dynamic_cast<const EncoderModule *>(&device);
    }
    std::any new_config() const override { return EncoderConfig{}; }

    void read_key(const ScenarioReader &r, std::string_view key, const toml::node &node,
                  const std::string &full, std::any &config) const override
    {
        auto &c = std::any_cast<EncoderConfig &>(config);
        // keys() lists only "index" and "counts", so anything but "index" is read as the three
        // counts.
        if (key == "index") {
            c.index = static_cast<uint8_t>(r.integer(node, full, 0, 255));
            return;
        }
        const toml::array *list = node.as_array();
        if (!list || list->size() != 3)
            r.fail(&node, full, "expected a list of three integers");
        std::array<uint16_t, 3> counts{};
        for (size_t i = 0; i < 3; ++i) {
            const toml::node &n = *list->get(i);
            if (!n.is_integer())
                r.fail(&n, full, "expected a list of three integers");
            // Counts may be any integer: -1 is stored as 0xffff and 70000 as 4464.
            counts[i] = EncoderModule::wrap(n.as_integer()->get());
        }
        c.counts = counts;
    }

    void apply(const std::any &config, Device &device) const override
    {
        const auto &c = std::any_cast<const EncoderConfig &>(config);
        auto &encoder = dynamic_cast<EncoderModule &>(device);
        // Element 0 goes to axis 1; set_count drops the value for an axis whose control byte holds
        // it in reset, so that counter stays 0.
        if (c.counts)
            for (int axis = 1; axis <= EncoderModule::axes; ++axis)
                encoder.set_count(axis, (*c.counts)[axis - 1]);
        if (c.index)
            encoder.set_index(*c.index);
    }

    // "count SLOT AXIS VALUE", "move SLOT AXIS DELTA", "index SLOT BITS"
    bool set(Controller &controller, const std::vector<std::string> &words, std::string_view,
             std::string &answer, bool &ok) const override
    {
        // words are the verb, SLOT, then the verb's values; a verb or word count this kind does
        // not answer returns false for another kind to try.
        if (words.size() == 4 && (words[0] == "count" || words[0] == "move"))
            answer = set_count(controller, words, ok);
        else if (words.size() == 3 && words[0] == "index")
            answer = set_index(controller, words, ok);
        else
            return false;
        return true;
    }

    std::vector<SetForm> set_forms() const override
    {
        // The numbers 2, 2 and 1 count the values after the word, matching the four and three
        // words that set() checks once the verb and SLOT are included.
        return {{"count", 2, "SLOT count AXIS VALUE",
                 "an encoder's counter AXIS (1 to 3), modulo 65536"},
                {"move", 2, "SLOT move AXIS DELTA", "adds DELTA (negative too) to that counter"},
                {"index", 1, "SLOT index BITS", "an encoder's index inputs (a byte)"}};
    }

    std::string show(const Device &device) const override
    {
        const auto &e = dynamic_cast<const EncoderModule &>(device);
        std::string out = " counts";
        // Counters print as 16-bit and the index as 8-bit hex, after the line's other fields, each
        // with its leading space.
        for (int axis = 1; axis <= EncoderModule::axes; ++axis)
            out += " " + hex(e.count(axis), 16);
        return out + " index " + hex(e.index(), 8);
    }

  private:
    // The encoder module in the slot of words[1], or null with the error in `why`.
    static EncoderModule *encoder_in(Controller &controller, const std::string &word,
                                     std::string &why)
    {
        int slot = 0;
        if (!module_slot(word, slot)) {
            why = "module slots are 1 to 8: " + word;
            return nullptr;
        }
        // Both failures return null with `why` filled, so callers need check only the pointer.
        auto *e = dynamic_cast<EncoderModule *>(&controller.device(slot));
        if (!e)
            why = "slot " + word + " holds no encoder module";
        return e;
    }

    static std::string set_count(Controller &controller, const std::vector<std::string> &words,
                                 bool &ok)
    {
        std::string why;
        EncoderModule *e = encoder_in(controller, words[1], why);
        if (!e)
            return why;
        uint32_t axis = 0;
        // number caps the axis at 3, and the `< 1` test refuses 0.
        if (!number(words[2], EncoderModule::axes, axis) || axis < 1)
            return "encoder axes are 1 to 3: " + words[2];
        int64_t value = 0;
        // Any 64-bit value is taken and the module wraps it modulo 65536, so "count SLOT 1 -1"
        // stores 0xffff.
        if (!signed_number(words[3], value))
            return "not a 64-bit number: " + words[3];
        if (words[0] == "count")
            e->set_count(static_cast<int>(axis), value);
        else
            e->move(static_cast<int>(axis), value);
        // ok is true even when the counter is in reset and so kept at 0.
        ok = true;
        return "";
    }

    static std::string set_index(Controller &controller, const std::vector<std::string> &words,
                                 bool &ok)
    {
        std::string why;
        EncoderModule *e = encoder_in(controller, words[1], why);
        if (!e)
            return why;
        uint32_t bits = 0;
        // Values above 0xff are refused rather than truncated.
        if (!number(words[2], 0xff, bits))
            return "not a byte: " + words[2];
        e->set_index(static_cast<uint8_t>(bits));
        ok = true;
        return "";
    }
};

} // namespace

const ModuleKind &encoder_kind()
{
    // One shared instance, built on first call.
    static const EncoderKind kind;
    return kind;
}

} // namespace pacsim
