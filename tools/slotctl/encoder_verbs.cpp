// enc: the extended counts and index inputs of an encoder module.
#include "failure.h"
#include "interrupts.h"
#include "module_words.h"
#include "open_slots.h"
#include "slot_requests.h"
#include "slotio.h"
#include "verbs.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace slotctl {

namespace {

constexpr unsigned poll_ms = 10;

struct Reading {
    std::array<long, 3> counts{};
    unsigned index = 0;
    bool operator==(const Reading &) const = default;
};

// The module's three 16-bit counters, read a byte at a time, and the counts
// they are extended to. Axis n (1 to 3) is controlled through register n - 1
// and read through register n; its control byte selects the byte the count
// register shows in bits 0-1 (00 low, 01 high, 11 at rest), holds the counter
// in reset while bit 2 is 0 and sets the counting mode in bits 3-7. The
// control bytes cannot be read back: every one written here keeps the counter
// running in the mode asked for, so that reading never clears a count.
class Encoder {
  public:
    Encoder(int slot, int mode) : slot_(slot), mode_(static_cast<uint8_t>(mode << 3 | running)) {}

    // The counts, each moved on by the signed 16-bit step of its counter since
    // the last reading (from 0 at the first), and the index inputs.
    Reading read()
    {
        Reading r;
        for (int axis = 1; axis <= 3; ++axis) {
            const uint16_t now = counter(axis);
            counts_[axis - 1] += static_cast<int16_t>(static_cast<uint16_t>(now - last_[axis - 1]));
            last_[axis - 1] = now;
            r.counts[axis - 1] = counts_[axis - 1];
        }
        r.index = inb(slot_, index_reg) & 0x07u;
        return r;
    }

  private:
    static constexpr int index_reg = 4;
    static constexpr uint8_t running = 0x04; // bit 2: the counter out of reset
    static constexpr uint8_t low_byte = 0x00, high_byte = 0x01, at_rest = 0x03;

    uint16_t counter(int axis) const
    {
        outb(slot_, axis - 1, mode_ | low_byte);
        const uint8_t low = inb(slot_, axis);
        outb(slot_, axis - 1, mode_ | high_byte);
        const uint8_t high = inb(slot_, axis);
        outb(slot_, axis - 1, mode_ | at_rest);
        return static_cast<uint16_t>(high << 8 | low);
    }

    int slot_;
    uint8_t mode_; // the counter running in the mode asked for
    std::array<uint16_t, 3> last_{};
    std::array<long, 3> counts_{};
};

void print(const Report &report, int slot, const Reading &r, bool stamped)
{
    Record rec;
    std::string text;
    if (stamped) {
        const std::string now = timestamp();
        rec["time"] = now;
        text = now + " ";
    }
    rec["slot"] = slot;
    char line[160];
    std::snprintf(line, sizeof line, "slot %d counts %ld %ld %ld index 0x%02x", slot, r.counts[0],
                  r.counts[1], r.counts[2], r.index);
    for (int a = 0; a < 3; ++a)
        rec["count" + std::to_string(a + 1)] = r.counts[a];
    rec["index"] = r.index;
    report.emit(text + line, rec);
}

// enc: SLOT [--watch [--count N]] [--mode MODE].
struct EncoderArgs {
    int slot = -1;
    bool watch = false;
    unsigned events = 0; // lines with --watch; 0: until Ctrl-C
    int mode = 0;
};

struct EncoderWords {
    std::string slot, count, mode;
    bool watch = false;

    EncoderArgs checked() const
    {
        EncoderArgs args;
        args.slot = slot_number(slot, 1, 8);
        args.watch = watch;
        if (!count.empty())
            args.events = static_cast<unsigned>(number("--count", count, 1, 1000000000));
        if (!mode.empty())
            args.mode = static_cast<int>(number("--mode", mode, 0, 31));
        if (!count.empty() && !watch)
            throw UsageError{"--count needs --watch"};
        return args;
    }
};

int run_enc(const EncoderArgs &args, const Report &report)
{
    OpenSlots slots;
    slots.open(args.slot);
    if (!is_encoder(module_id(args.slot)))
        throw DeviceError{describe_module(args.slot) + ": not an encoder module"};
    Encoder encoder(args.slot, args.mode);
    Reading last = encoder.read();
    print(report, args.slot, last, args.watch);
    if (!args.watch)
        return 0;
    install_signal_handlers();
    unsigned lines = 1;
    while (!stop_requested() && (args.events == 0 || lines < args.events)) {
        nap(poll_ms);
        const Reading now = encoder.read();
        if (now == last)
            continue;
        last = now;
        print(report, args.slot, now, true);
        ++lines;
    }
    return 0;
}

Run define_enc(CLI::App &verb)
{
    const auto w = std::make_shared<EncoderWords>();
    add_slot(verb, w->slot, "the module's slot, 1 to 8");
    verb.add_flag("--watch", w->watch, "print a line whenever a count changes");
    verb.add_option("--count", w->count, "with --watch: end after N lines")->type_name("N");
    verb.add_option("--mode", w->mode, "the counting mode written with the byte selection, 0 to 31")
        ->type_name("MODE");
    return [w](const Report &report) { return run_enc(w->checked(), report); };
}

} // namespace

const Verb enc_verb = {
    "enc", "the counts and index inputs of an encoder module",
    "Prints the three counts, extended past their 16-bit wrap (the first reading\n"
    "is the signed 16-bit count), and the index inputs:\n"
    "'slot 2 counts 0 4660 -1 index 0x05'. --watch prints a line with a\n"
    "timestamp whenever one of them changes, until Ctrl-C or --count lines.\n"
    "Reading a count writes the axis's control byte (the byte selection), with\n"
    "the counter running and the counting mode MODE (0 to 31, default 0, the\n"
    "module's mode at power-up): the module's control bytes cannot be read back.\n",
    define_enc};

} // namespace slotctl
