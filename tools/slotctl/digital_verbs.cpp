// do and di: the outputs and inputs of digital modules.
#include "failure.h"
#include "module_words.h"
#include "numbers.h"
#include "open_slots.h"
#include "slot_requests.h"
#include "slotio.h"
#include "verbs.h"

#include <cstdio>

namespace slotctl {

namespace {

uint64_t all_ones(int width) { return (uint64_t{1} << width) - 1; }

// The bits of `value`, the highest first, in groups of four.
std::string bits(uint64_t value, int width, bool grouped)
{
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

} // namespace

int do_verb(const Args &args, const Report &report)
{
    OpenSlots slots;
    slots.open(args.slot);
    const int outputs = output_width(module_id(args.slot));
    if (outputs == 0)
        throw DeviceError{describe_module(args.slot) + ": it has no outputs"};
    const int width = args.width ? args.width : outputs;
    const std::string range = "(0 to " + std::to_string(all_ones(width)) + ")";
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
    const uint64_t now = read_back(args.slot, width);
    const std::string text =
        "slot " + std::to_string(args.slot) + " outputs " + hex_text(now, width / 4);
    report.emit(text, Record{{"slot", args.slot}, {"width", width}, {"outputs", now}});
    return 0;
}

int di_verb(const Args &args, const Report &report)
{
    OpenSlots slots;
    slots.open(args.slot);
    bool inverted = false;
    const int width = input_width(module_id(args.slot), &inverted);
    if (width == 0)
        throw DeviceError{describe_module(args.slot) + ": it has no inputs"};
    const uint64_t inputs = ReadDI(args.slot) & all_ones(width);
    const std::string text = "slot " + std::to_string(args.slot) + " inputs " +
                             hex_text(inputs, width / 4) + " (" + bits(inputs, width, true) + ")";
    report.emit(text, Record{{"slot", args.slot},
                             {"width", width},
                             {"inputs", inputs},
                             {"bits", bits(inputs, width, false)},
                             {"inverted", inverted}});
    return 0;
}

} // namespace slotctl
