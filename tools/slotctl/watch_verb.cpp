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
#include <unistd.h>

namespace slotctl {

namespace {

constexpr unsigned poll_ms = 10;

} // namespace

int watch_verb(const Args &args, const Report &report)
{
    OpenSlots slots;
    slots.open(args.slot);
    const int width = input_width(module_id(args.slot));
    install_signal_handlers();
    if (setSignal(args.slot, SIGALRM, static_cast<int>(getpid())) != 0)
        throw DeviceError{"slot " + std::to_string(args.slot) +
                          ": the driver refused to register for its interrupt"};
    const int digits = width / 4;
    unsigned long inputs = width ? ReadDI(args.slot) : 0;
    unsigned events = 0;
    const auto event = [&](const std::string &what, Record r) {
        const std::string now = timestamp();
        Record rec{{"time", now}, {"slot", args.slot}};
        rec.update(r);
        report.emit(now + " slot " + std::to_string(args.slot) + " " + what, rec);
        ++events;
    };
    while (!stop_requested() && (args.events == 0 || events < args.events)) {
        if (take_interrupt()) {
            event("interrupt", Record{{"event", "interrupt"}});
            continue;
        }
        if (width) {
            const unsigned long now = ReadDI(args.slot);
            if (now != inputs) {
                event("inputs " + hex_text(inputs, digits) + " -> " + hex_text(now, digits),
                      Record{{"event", "inputs"}, {"from", inputs}, {"to", now}});
                inputs = now;
                continue;
            }
        }
        nap(poll_ms);
    }
    return 0;
}

} // namespace slotctl
