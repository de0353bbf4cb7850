// watch: a line per interrupt of a slot and per change of its inputs.
#include "failure.h"
#include "interrupts.h"
#include "module_words.h"
#include "numbers.h"
#include "open_slots.h"
#include "slot_requests.h"
#include "slotio.h"
#include "verbs.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace slotctl {

namespace {

// The pause between polls when neither an interrupt nor a change of the inputs was found.
constexpr unsigned poll_ms = 10;

// watch: SLOT [--count N].
struct WatchArgs {
    int slot = -1;
    unsigned events = 0; // 0: until Ctrl-C
};

struct WatchWords {
    std::string slot, count;

    WatchArgs checked() const
    {
        WatchArgs args;
        args.slot = slot_number(slot, 1, 8);
        // --count must lie in 1 to 1000000000; left out, events stays 0, which means no limit.
        if (!count.empty())
            args.events = static_cast<unsigned>(number("--count", count, 1, 1000000000));
        return args;
    }
};

// The handlers are installed before setSignal, so a SIGALRM the driver sends at once only sets the
// flag instead of taking its default action of ending the process.
int run_watch(const WatchArgs &args, const Report &report)
{
    OpenSlots slots;
    slots.open(args.slot);
    // A module without inputs gives width 0; only interrupts are watched then, and ReadDI is never
    // called.
    const int width = input_width(module_id(args.slot));
    install_signal_handlers();
    if (setSignal(args.slot, SIGALRM, static_cast<int>(getpid())) != 0)
        throw DeviceError{"slot " + std::to_string(args.slot) +
                          ": the driver refused to register for its interrupt"};
    // One hex digit per four inputs: width 16 prints the inputs as "0x00ff".
    const int digits = width / 4;
    unsigned long inputs = width ? ReadDI(args.slot) : 0;
    unsigned events = 0;
    // Each event carries one timestamp in both text and JSON, with time and slot first and the
    // event's own fields merged in by update. The counter in `events` is what --count is measured
    // against.
    const auto event = [&](const std::string &what, Record r) {
        const std::string now = timestamp();
        Record rec{{"time", now}, {"slot", args.slot}};
        rec.update(r);
        report.emit(now + " slot " + std::to_string(args.slot) + " " + what, rec);
        ++events;
    };
    while (!stop_requested() && (args.events == 0 || events < args.events)) {
        // An interrupt is taken before the inputs are looked at, and the loop goes round without
        // napping, so alarms and changes that pile up are drained before the next sleep.
        if (take_interrupt()) {
            event("interrupt", Record{{"event", "interrupt"}});
            continue;
        }
        if (width) {
            const unsigned long now = ReadDI(args.slot);
            if (now != inputs) {
                event("inputs " + hex_text(inputs, digits) + " -> " + hex_text(now, digits),
                      Record{{"event", "inputs"}, {"from", inputs}, {"to", now}});
                // `inputs` holds the value last reported, so each change is reported once, and a
                // return to the old value is an event of its own.
                inputs = now;
                continue;
            }
        }
        // nap ends early when a signal comes, so an interrupt or Ctrl-C is seen without waiting
        // out the whole 10 ms.
        nap(poll_ms);
    }
    return 0;
}

Run define_watch(CLI::App &verb)
{
    const auto w = std::make_shared<WatchWords>();
    add_slot(verb, w->slot, "the module's slot, 1 to 8");
    verb.add_option("--count", w->count, "end after N events")->type_name("N");
    return [w](const Report &report) { return run_watch(w->checked(), report); };
}

} // namespace

const Verb watch_verb = {
    "watch", "print a line each time a slot's interrupt fires or its inputs change",
    "Registers for the slot's interrupt (SIGALRM) and polls the inputs of a\n"
    "digital input module; prints a line with a timestamp per event:\n"
    "  2026-12-12T21:30:00.123456 slot 3 interrupt\n"
    "  2026-12-12T21:30:00.250000 slot 3 inputs 0x0f -> 0x1f\n"
    "until Ctrl-C (status 0), or until --count events. With no events it waits\n"
    "for Ctrl-C, whatever --count says.\n",
    define_watch};

} // namespace slotctl
