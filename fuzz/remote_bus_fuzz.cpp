// The remote modules on one serial line, as pacsim's COM ports feed them:
// whatever bytes a program writes, at whatever times. A module answers one
// command at a time, so however the line is flooded, no module ever has
// more than one reply waiting.
//
// Input: six bytes set up two modules (address, reply delay in units of
// 250 ms, fault; the second becomes the slot test fixture when its fault
// byte has the top bit set, and is left off when it has the first one's
// address), one byte is the slot selection mask the fixture sees, then
// the bytes the program writes. In them, 0xff followed by a byte n lets
// n * 10 ms pass and hands out the replies due by then (0xff 0xff is the
// byte 0xff itself).
#include "sim/model/remote_module.h"
#include "support/fuzz_input.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

using namespace slotio_test;

namespace {

constexpr pacsim::RemoteFault faults[] = {
    pacsim::RemoteFault::none,      pacsim::RemoteFault::silent, pacsim::RemoteFault::bad_checksum,
    pacsim::RemoteFault::cut_short, pacsim::RemoteFault::no_cr,  pacsim::RemoteFault::garbage,
};

pacsim::RemoteModuleConfig module_of(FuzzInput &in, bool may_be_fixture)
{
    pacsim::RemoteModuleConfig m;
    m.address = in.u8();
    m.reply_delay_us = int64_t{in.u8()} * 250'000;
    const uint8_t fault = in.u8();
    m.fault = faults[(fault & 0x7f) % std::size(faults)];
    m.slot_fixture = may_be_fixture && (fault & 0x80);
    if (!m.slot_fixture)
        m.name = "40" + std::to_string(17 + m.address % 50);
    return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    pacsim::RemoteBus bus;
    bus.attach(pacsim::RemoteModule(module_of(in, false)));
    bus.attach(pacsim::RemoteModule(module_of(in, true)));
    const uint32_t mask = in.u8();
    bus.selected_mask = [mask] { return mask; };
    size_t log_lines = 0;
    bus.log = [&log_lines](const std::string &) { ++log_lines; };

    int64_t now = 1'000'000;
    std::string pending;
    const auto flush = [&] {
        bus.receive(pending, now);
        pending.clear();
        bus.take_due(now);
    };
    while (!in.empty()) {
        const uint8_t b = in.u8();
        if (b != 0xff) {
            pending += static_cast<char>(b);
            continue;
        }
        const uint8_t n = in.u8();
        if (n == 0xff) {
            pending += '\xff';
            continue;
        }
        flush();
        now += int64_t{n} * 10'000;
    }
    flush();

    // Every reply still owed: one CR each for the faults that keep it.
    const std::string owed = bus.take_due(INT64_MAX);
    const auto replies = static_cast<size_t>(std::count(owed.begin(), owed.end(), '\r'));
    if (replies > bus.modules().size())
        fuzz_fail(std::to_string(replies) + " replies waiting from " +
                  std::to_string(bus.modules().size()) + " modules");
    return 0;
}
