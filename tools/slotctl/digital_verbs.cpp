// do and di: the outputs and inputs of digital modules.
#include "failure.h"
#include "module_words.h"
#include "numbers.h"
#include "open_slots.h"
#include "slot_requests.h"
#include "slotio.h"
#include "verbs.h"

#include <cstdio>
#include <memory>

namespace slotctl {

namespace {

// Widths here are at most 32, so the 64-bit shift is defined: 8 gives 0xff and 32 gives
// 0xffffffff.
uint64_t all_ones(int width) { return (uint64_t{1} << width) - 1; }

// The bits of `value`, the highest first, in groups of four.
std::string bits(uint64_t value, int width, bool grouped)
{
    // With grouped set, a space follows each bit whose index is a nonzero multiple of four. Width
    // 8 with value 0xf0 gives "1111 0000", with no space at the end.
    std::string out;
    for (int b = width - 1; b >= 0; --b) {
        out += (value >> b) & 1 ? '1' : '0';
        if (grouped && b > 0 && b % 4 == 0)
            out += ' ';
    }
    return out;
}

void write_port(int slot, int width, uint64_t value)
{
    // Any width other than 8 or 16 goes to the 32-bit call.
    switch (width) {
    case 8: DO_8(slot, static_cast<unsigned char>(value)); break;
    case 16: DO_16(slot, static_cast<unsigned>(value)); break;
    default: DO_32(slot, static_cast<unsigned long>(value)); break;
    }
}

void write_bit(int slot, int width, int bit, bool on)
{
    switch (width) {
    case 8: DO_8_BW(slot, bit, on); break;
    case 16: DO_16_BW(slot, bit, on); break;
    default: DO_32_BW(slot, bit, on); break;
    }
}

uint64_t read_back(int slot, int width)
{
    switch (width) {
    case 8: return DO_8_RB(slot);
    case 16: return DO_16_RB(slot);
    default: return DO_32_RB(slot);
    }
}

// do: SLOT VALUE, or SLOT --bit N on|off; --width W.
struct OutputArgs {
    int slot = -1;
    uint64_t value = 0;
    int width = 0; // 0: the module's own
    int bit = -1;  // -1: the whole port
    bool on = false;
};

struct OutputWords {
    std::string slot, value, width, bit;

    OutputArgs checked() const
    {
        OutputArgs args;
        args.slot = slot_number(slot, 1, 8);
        // The range is tested first and then the exact set, so "12" passes the range and fails
        // with the second message.
        if (!width.empty()) {
            args.width = static_cast<int>(number("--width", width, 8, 32));
            if (args.width != 8 && args.width != 16 && args.width != 32)
                throw UsageError{"--width " + width + " is not 8, 16 or 32"};
        }
        if (!bit.empty()) {
            // The module's width is not known until the slot is open. Without --width, the widest
            // bounds apply (bit 0 to 31, value up to 0xffffffff), and run_do tests again against
            // the real width. With --bit, the VALUE word carries on or off.
            args.bit = static_cast<int>(number("--bit", bit, 0, args.width ? args.width - 1 : 31));
            args.on = on_off("the state", value);
        } else {
            args.value = number("VALUE", value, 0, args.width ? all_ones(args.width) : 0xffffffff);
        }
        return args;
    }
};

int run_do(const OutputArgs &args, const Report &report)
{
    OpenSlots slots;
    slots.open(args.slot);
    const int outputs = output_width(module_id(args.slot));
    // An output width of 0 means the module has no outputs.
    if (outputs == 0)
        throw DeviceError{describe_module(args.slot) + ": it has no outputs"};
    const int width = args.width ? args.width : outputs;
    const std::string range = "(0 to " + std::to_string(all_ones(width)) + ")";
    // This is the second check, against the real width. On a 16-output module, --bit 20 passes
    // checked() but fails here (0 to 15), and VALUE 0x1ffff is too wide (0 to 65535).
    if (args.bit >= width)
        throw UsageError{"--bit " + std::to_string(args.bit) + " is out of range (0 to " +
                         std::to_string(width - 1) + ")"};
    if (args.bit < 0 && args.value > all_ones(width))
        throw UsageError{"VALUE " + std::to_string(args.value) + " is too wide for " +
                         std::to_string(width) + " outputs " + range};
    if (args.bit >= 0)
        write_bit(args.slot, width, args.bit, args.on);
    else
        write_port(args.slot, width, args.value);
    // The module's read-back is printed rather than the value written, so the line shows the
    // outputs as they stand after the write.
    const uint64_t now = read_back(args.slot, width);
    const std::string text =
        "slot " + std::to_string(args.slot) + " outputs " + hex_text(now, width / 4);
    report.emit(text, Record{{"slot", args.slot}, {"width", width}, {"outputs", now}});
    return 0;
}

int run_di(int slot, const Report &report)
{
    OpenSlots slots;
    slots.open(slot);
    bool inverted = false;
    // The inversion is reported in the record only; the text line does not mention it.
    const int width = input_width(module_id(slot), &inverted);
    if (width == 0)
        throw DeviceError{describe_module(slot) + ": it has no inputs"};
    // The mask drops any bits above the module's width before both the hex and the bit forms are
    // printed.
    const uint64_t inputs = ReadDI(slot) & all_ones(width);
    const std::string text = "slot " + std::to_string(slot) + " inputs " +
                             hex_text(inputs, width / 4) + " (" + bits(inputs, width, true) + ")";
    report.emit(text, Record{{"slot", slot},
                             {"width", width},
                             {"inputs", inputs},
                             {"bits", bits(inputs, width, false)},
                             {"inverted", inverted}});
    return 0;
}

Run define_do(CLI::App &verb)
{
    // The strings are filled by CLI11 after define_do returns and are read by the Run later, so
    // they are shared.
    const auto w = std::make_shared<OutputWords>();
    add_slot(verb, w->slot, "the module's slot, 1 to 8");
    verb.add_option("VALUE", w->value, "the outputs (without --bit), or on|off (with --bit)")
        ->type_name("")
        ->required();
    verb.add_option("--width", w->width, "8, 16 or 32 outputs")->type_name("W");
    verb.add_option("--bit", w->bit, "switch output N alone")->type_name("N");
    return [w](const Report &report) { return run_do(w->checked(), report); };
}

Run define_di(CLI::App &verb)
{
    // di takes only SLOT, kept as text and range-checked when the verb runs.
    const auto slot = std::make_shared<std::string>();
    add_slot(verb, *slot, "the module's slot, 1 to 8");
    return [slot](const Report &report) { return run_di(slot_number(*slot, 1, 8), report); };
}

} // namespace

const Verb do_verb = {
    "do", "write the outputs of a digital output module",
    "do SLOT VALUE writes the whole output port; do SLOT --bit N on|off switches\n"
    "one output and leaves the others. The width is the module's (8, 16 or 32\n"
    "outputs) unless --width says otherwise; VALUE and N must fit it. Then prints\n"
    "the outputs as the module reads them back: 'slot 1 outputs 0x0008'.\n",
    define_do};

const Verb di_verb = {"di", "read the inputs of a digital input module",
                      "Prints the inputs as ReadDI gives them, in the module's own width and\n"
                      "polarity (sinking inputs turned back), in hex and as bits, the highest\n"
                      "first: 'slot 2 inputs 0x00f0 (0000 0000 1111 0000)'.\n",
                      define_di};

} // namespace slotctl
