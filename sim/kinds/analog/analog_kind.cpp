// Analog input modules 4031: the input voltages, the converter's errors and
// timing, and the 93C46 EEPROM's words and timing.
#include "sim/kinds/analog/analog_module.h"
#include "sim/kinds/command_words.h"
#include "sim/kinds/module_kind.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace pacsim {
namespace {

// Channels not given are 0 V; the gain error is a factor, the offset error in
// 14-bit counts; `conversion_reads` the status reads until a conversion is
// ready; the EEPROM words as the chip holds them and the status reads a
// programming cycle lasts (never: it never ends).
struct AnalogConfig {
    std::optional<std::array<double, AnalogModule::channels>> inputs_v;
    std::optional<double> gain_error;
    std::optional<int32_t> offset_error;
    std::optional<uint32_t> conversion_reads;
    std::optional<bool> never_ready; // a conversion that never ends
    std::optional<std::vector<uint16_t>> eeprom;
    std::optional<uint32_t> eeprom_busy_reads;
    // Unlike the optional fields this is a plain bool that defaults to false, so `apply` always
    // passes it on and an apply without "never" clears an earlier never-ending EEPROM cycle.
    bool eeprom_never_ready = false;
};

// A list of up to `max` values, each read by `item` from its node and its key.
template <class Item>
auto read_list(const ScenarioReader &r, const toml::node &node, const std::string &full, size_t max,
               const char *expected, const std::string &too_long, Item item)
{
    // A node that is not an array is reported through `r.fail` with the `expected` text.
    const toml::array *list = node.as_array();
    if (!list)
        r.fail(&node, full, expected);
    // The actual length is appended to `too_long`, so a list of 70 EEPROM words reports "the
    // EEPROM holds 64 words, the list has 70".
    if (list->size() > max)
        r.fail(&node, full, too_long + std::to_string(list->size()));
    // The element type comes from what `item` returns: uint16_t for EEPROM words, double for
    // voltages.
    std::vector<decltype(item(node, full))> values;
    for (size_t i = 0; i < list->size(); ++i)
        values.push_back(item(*list->get(i), full + "[" + std::to_string(i) + "]"));
    return values;
}

// Connects `AnalogModule` to the scenario reader, the runtime `voltage` command and the `show`
// listing; every override casts the device or config it is given to the analog types.
class AnalogKind : public ModuleKind {
  public:
    std::string_view noun() const override { return "an analog input module 4031"; }
    std::vector<std::string_view> keys() const override
    {
        return {"inputs_v", "gain_error",  "offset_error",     "conversion_reads",
                "eeprom",   "never_ready", "eeprom_busy_reads"};
    }
    bool holds(const Device &device) const override
    {
        return dynamic_cast<const AnalogModule *>(&device);
    }
    std::any new_config() const override { return AnalogConfig{}; }

    void read_key(const ScenarioReader &r, std::string_view key, const toml::node &node,
                  const std::string &full, std::any &config) const override
    {
        // The config must be the `AnalogConfig` made by `new_config`, or the any_cast throws.
        auto &c = std::any_cast<AnalogConfig &>(config);
        // Each key fills only its own optional field, so a scenario changes just what it names.
        if (key == "inputs_v")
            c.inputs_v = read_inputs(r, node, full);
        else if (key == "gain_error")
            c.gain_error =
                r.real(node, full, AnalogModule::min_gain_error, AnalogModule::max_gain_error);
        else if (key == "offset_error")
            c.offset_error = static_cast<int32_t>(
                r.integer(node, full, AnalogModule::min_count, AnalogModule::max_count));
        else if (key == "conversion_reads")
            c.conversion_reads = static_cast<uint32_t>(r.integer(node, full, 0, 1'000'000));
        else if (key == "never_ready")
            c.never_ready = r.boolean(node, full);
        else if (key == "eeprom")
            c.eeprom =
                read_list(r, node, full, Eeprom93C46::words, "expected a list of up to 64 words",
                          "the EEPROM holds 64 words, the list has ",
                          [&r](const toml::node &n, const std::string &k) {
                              return static_cast<uint16_t>(r.integer(n, k, 0, 0xffff));
                          });
        else
            read_busy_reads(r, node, full, c);
    }

    void apply(const std::any &config, Device &device) const override
    {
        const auto &c = std::any_cast<const AnalogConfig &>(config);
        auto &analog = dynamic_cast<AnalogModule &>(device);
        // Fields never read leave the device as it was; a given `inputs_v` list sets all 16
        // channels, the unlisted ones to 0 V.
        if (c.inputs_v)
            for (int ch = 0; ch < AnalogModule::channels; ++ch)
                analog.set_input(ch, (*c.inputs_v)[static_cast<size_t>(ch)]);
        if (c.gain_error)
            analog.set_gain_error(*c.gain_error);
        if (c.offset_error)
            analog.set_offset_error(*c.offset_error);
        if (c.conversion_reads)
            analog.set_conversion_reads(*c.conversion_reads);
        if (c.never_ready)
            analog.set_never_ready(*c.never_ready);
        if (c.eeprom)
            for (size_t a = 0; a < c.eeprom->size(); ++a)
                analog.eeprom().set_word(static_cast<int>(a), (*c.eeprom)[a]);
        if (c.eeprom_busy_reads)
            analog.eeprom().set_busy_reads(*c.eeprom_busy_reads);
        analog.eeprom().set_never_ready(c.eeprom_never_ready);
    }

    // "voltage SLOT CHANNEL VOLTS"
    bool set(Controller &controller, const std::vector<std::string> &words, std::string_view,
             std::string &answer, bool &ok) const override
    {
        // Any other form returns false, so the command is not taken by this kind; once it is
        // taken, `ok` and `answer` carry the outcome.
        if (words.size() != 4 || words[0] != "voltage")
            return false;
        // On success `set_voltage` returns an empty answer and sets `ok`; on any failure `ok` is
        // left unchanged and the answer holds the reason.
        answer = set_voltage(controller, words, ok);
        return true;
    }

    std::vector<SetForm> set_forms() const override
    {
        return {{"voltage", 2, "SLOT voltage CHANNEL VOLTS",
                 "puts VOLTS (-20 to 20) on a 4031's input CHANNEL (0 to 15)"}};
    }

    // The rest of the module's line, and its inputs and EEPROM on lines of their own.
    std::string show(const Device &device) const override
    {
        const auto &a = dynamic_cast<const AnalogModule &>(device);
        const AnalogCounters &c = a.counters();
        char buf[256];
        // The first part continues the line the caller started for the module; `early_reads`
        // counts reads of the result registers made while a conversion was still running.
        std::snprintf(buf, sizeof buf,
                      " channel %d gain %d (+-%g V) LEDs 0x%04x, %" PRIu64 " conversions, %" PRIu64
                      " restarted, %" PRIu64 " result reads before ready\n",
                      a.channel(), a.gain(), AnalogModule::full_scale(a.gain()), a.leds(),
                      c.conversions, c.restarted, c.early_reads);
        std::string out = buf;
        out += "  inputs (V):";
        for (int ch = 0; ch < AnalogModule::channels; ++ch) {
            std::snprintf(buf, sizeof buf, " %g", a.input(ch));
            out += buf;
        }
        // The inputs and the EEPROM are added as further lines, each starting with a newline and
        // indented.
        return out + show_eeprom(a.eeprom());
    }

  private:
    static std::array<double, AnalogModule::channels>
    read_inputs(const ScenarioReader &r, const toml::node &node, const std::string &full)
    {
        const std::vector<double> given = read_list(
            r, node, full, AnalogModule::channels, "expected a list of up to 16 voltages",
            "the module has 16 inputs, the list has ",
            [&r](const toml::node &n, const std::string &k) {
                // Each voltage must lie within plus or minus `max_input_v`; " V" is passed along
                // for the reader's messages.
                return r.real(n, k, -AnalogModule::max_input_v, AnalogModule::max_input_v, " V");
            });
        // Zero-initialised, so a shorter list leaves its remaining channels at 0 V.
        std::array<double, AnalogModule::channels> volts{};
        std::copy(given.begin(), given.end(), volts.begin());
        return volts;
    }

    static void read_busy_reads(const ScenarioReader &r, const toml::node &node,
                                const std::string &full, AnalogConfig &c)
    {
        // The key takes either a count or the single word "never"; any other string is rejected.
        if (node.is_string()) {
            if (r.string(node, full) != "never")
                r.fail(&node, full, "expected a number of status reads or \"never\"");
            c.eeprom_never_ready = true;
            // Setting the count to 0 as well makes `apply` pass a count to the EEPROM together
            // with the never-ready flag.
            c.eeprom_busy_reads = 0;
        } else {
            c.eeprom_busy_reads = static_cast<uint32_t>(r.integer(node, full, 0, 1'000'000));
        }
    }

    static std::string set_voltage(Controller &controller, const std::vector<std::string> &words,
                                   bool &ok)
    {
        int slot = 0;
        uint32_t channel = 0;
        // `module_slot` accepts only 1 to 8, as the message states.
        if (!module_slot(words[1], slot))
            return "module slots are 1 to 8: " + words[1];
        // The slot must hold an `AnalogModule`; any other device is refused with a message.
        auto *an = dynamic_cast<AnalogModule *>(&controller.device(slot));
        if (!an)
            return "slot " + words[1] + " holds no analog input module 4031";
        if (!number(words[2], AnalogModule::channels - 1, channel))
            return "analog channels are 0 to 15: " + words[2];
        char *end = nullptr;
        // Every character must be consumed: "1.5V" is rejected because `end` stops at 'V', and an
        // empty word is refused before `end` is checked.
        const double v = std::strtod(words[3].c_str(), &end);
        // The negated comparisons also reject NaN, since every comparison with NaN is false.
        if (words[3].empty() || *end || !(v >= -AnalogModule::max_input_v) ||
            !(v <= AnalogModule::max_input_v))
            return "a voltage is a number from -20 to 20: " + words[3];
        an->set_input(static_cast<int>(channel), v);
        ok = true;
        return "";
    }

    static std::string show_eeprom(const Eeprom93C46 &e)
    {
        const EepromCounters &ec = e.counters();
        char buf[256];
        std::snprintf(buf, sizeof buf,
                      "\n  eeprom: writing %s%s, %" PRIu64 " refused while disabled, %" PRIu64
                      " refused while busy, %" PRIu64 " abandoned",
                      e.write_enabled() ? "enabled" : "disabled", e.programming() ? ", busy" : "",
                      ec.refused_disabled, ec.refused_busy, ec.aborted);
        std::string out = buf;
        // 64 words at 8 per row give 8 rows, each labelled with its first address in hex, e.g.
        // "eeprom 38:" for the last row.
        for (int row = 0; row < Eeprom93C46::words / 8; ++row) {
            std::snprintf(buf, sizeof buf, "\n  eeprom %02x:", row * 8);
            out += buf;
            for (int i = 0; i < 8; ++i) {
                std::snprintf(buf, sizeof buf, " %04x", e.word(row * 8 + i));
                out += buf;
            }
        }
        return out;
    }
};

} // namespace

const ModuleKind &analog_kind()
{
    // One shared instance, built on first call, serves every analog slot.
    static const AnalogKind kind;
    return kind;
}

} // namespace pacsim
