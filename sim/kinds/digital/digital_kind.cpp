// Digital input, output and input/output modules: the active inputs.
#include "sim/kinds/command_words.h"
#include "sim/kinds/digital/digital_module.h"
#include "sim/kinds/module_kind.h"

#include <optional>

namespace pacsim {
namespace {

struct DigitalConfig {
    // Unset when the scenario has no `inputs` key, so apply() leaves the module's inputs as they
    // were.
    std::optional<uint32_t> inputs; // the active inputs
};

class DigitalKind : public ModuleKind {
  public:
    std::string_view noun() const override { return "a digital module with inputs"; }
    std::vector<std::string_view> keys() const override { return {"inputs"}; }
    bool holds(const Device &device) const override
    {
        return dynamic_cast<const DigitalModule *>(&device);
    }
    std::any new_config() const override { return DigitalConfig{}; }

    void read_key(const ScenarioReader &r, std::string_view, const toml::node &node,
                  const std::string &full, std::any &config) const override
    {
        // The bounds 0 to 0xffffffff passed to r.integer match the 32 input bits the cast keeps.
        std::any_cast<DigitalConfig &>(config).inputs =
            static_cast<uint32_t>(r.integer(node, full, 0, 0xffffffffll));
    }

    void check(const ScenarioReader &r, const toml::table &t, const std::string &name,
               const Device &model) const override
    {
        const auto *digital = dynamic_cast<const DigitalModule *>(&model);
        // A digital output module is a DigitalModule too, so the cast alone cannot refuse it; its
        // zero input width earns this message instead of the generic one.
        if (t.contains("inputs") && (!digital || digital->input_width() == 0))
            r.fail(t.get("inputs"), name + ".inputs", "the module in this slot has no inputs");
    }

    void apply(const std::any &config, Device &device) const override
    {
        if (const auto &inputs = std::any_cast<const DigitalConfig &>(config).inputs)
            dynamic_cast<DigitalModule &>(device).set_inputs(*inputs);
    }

    // "inputs SLOT VALUE"
    bool set(Controller &controller, const std::vector<std::string> &words, std::string_view,
             std::string &answer, bool &ok) const override
    {
        // words hold the verb, SLOT and VALUE in that order; any other shape returns false so
        // another kind can take the line.
        if (words.size() != 3 || words[0] != "inputs")
            return false;
        answer = set_inputs(controller, words, ok);
        return true;
    }

    std::vector<SetForm> set_forms() const override
    {
        return {{"inputs", 1, "SLOT inputs VALUE", "the active inputs of a digital module"}};
    }

    std::string show(const Device &device) const override
    {
        const auto &d = dynamic_cast<const DigitalModule &>(device);
        std::string out;
        // Each part starts with a space because it is appended to the module's show line; widths
        // are in bits, so 8 inputs print as two hex digits.
        if (d.output_width())
            out += " outputs " + hex(d.outputs(), d.output_width());
        if (d.input_width())
            out += std::string(" inputs ") + hex(d.inputs(), d.input_width()) +
                   (d.inverted() ? " (inverted)" : "");
        return out;
    }

  private:
    static std::string set_inputs(Controller &controller, const std::vector<std::string> &words,
                                  bool &ok)
    {
        int slot = 0;
        uint32_t value = 0;
        // Checks run slot, module, value, so the first fault found is the one reported; `ok` is
        // set only once the inputs are stored, and success answers with an empty string.
        if (!module_slot(words[1], slot))
            return "module slots are 1 to 8: " + words[1];
        auto *d = dynamic_cast<DigitalModule *>(&controller.device(slot));
        if (!d || d->input_width() == 0)
            return "slot " + words[1] + " holds no module with inputs";
        if (!number(words[2], 0xffffffffu, value))
            return "not a 32-bit number: " + words[2];
        d->set_inputs(value);
        ok = true;
        return "";
    }
};

} // namespace

const ModuleKind &digital_kind()
{
    // Built once on first use and shared by every caller.
    static const DigitalKind kind;
    return kind;
}

} // namespace pacsim
