// Controller services run on each board: slots 0 and 9 open, the board
// identified before the case starts, and what the service then sent, wrote
// to the ports, ran in the shell and printed.
#pragma once

#include "support/boards.h"
#include "support/sim_fixture.h"

#include <cstdint>
#include <functional>
#include <new>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace slotio_test {

// A slot request as the library filled it: the words a controller service
// fills (every other word of the record is 0).
struct Sent {
    int slot;
    uint32_t code;
    uint32_t reg = 0;
    uint32_t value = 0;
    uint32_t wdt_sel = 0;
    bool operator==(const Sent &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const Sent &s)
{
    return os << "{slot " << s.slot << " code 0x" << std::hex << s.code << " reg " << std::dec
              << s.reg << " value " << s.value << " wdt_sel 0x" << std::hex << s.wdt_sel << std::dec
              << "}";
}

// What one service call left behind.
struct Outcome {
    int result = 0;
    std::string printed; // standard output
    std::vector<Sent> sent;
    std::vector<std::pair<unsigned, unsigned>> port_writes;
    std::vector<std::string> commands; // but the board probes of GetPlatform
};

// One service call on one board and what it must leave behind.
struct ServiceCase {
    int platform;
    const char *service; // names the case
    std::function<int()> call;
    std::function<void(pacsim::Controller &)> prepare; // before the simulator starts
    std::vector<Sent> sent;
    std::vector<std::pair<unsigned, unsigned>> port_writes;
    std::vector<std::string> commands;
    int result;
    std::string printed = ""; // standard output
};

class ServiceTest : public SimTest {
  protected:
    // Starts the simulator on `platform`'s board with slots 0 and 9 open and
    // the board identified; the logs start empty.
    void board(int platform)
    {
        use_platform(controller.board, platform);
        start();
        ASSERT_EQ(Open_Slot(0), 0);
        ASSERT_EQ(Open_Slot(9), 0);
        ASSERT_EQ(GetPlatform(), platform);
        sim().clear();
    }
    // A fresh process and a fresh controller model for the next case of a
    // table; `prepare` sets the model up before the simulator starts.
    void next_case(int platform, const std::function<void(pacsim::Controller &)> &prepare = {})
    {
        TearDown();
        controller.~Controller();
        new (&controller) pacsim::Controller();
        SetUp();
        if (prepare)
            prepare(controller);
        board(platform);
    }

    // Runs the call and collects what it did.
    Outcome run(const std::function<int()> &call)
    {
        Outcome o;
        testing::internal::CaptureStdout();
        o.result = call();
        o.printed = testing::internal::GetCapturedStdout();
        for (const pacsim::TraceEntry &e : sim().trace) {
            o.sent.push_back({e.slot, e.code, e.sent[6], e.sent[1], e.sent[7]});
            for (int word : {0, 2, 3, 4, 5})
                EXPECT_EQ(e.sent[word], 0u) << "word " << word << " of request 0x" << std::hex
                                            << e.code << " is not one the service fills";
        }
        o.port_writes = sim().port_writes();
        // A board no probe recognises is probed again on every call; the
        // probes are the identification's business, not the service's.
        for (const std::string &command : sim().commands)
            if (!command.starts_with("cat /proc/cpuinfo | grep "))
                o.commands.push_back(command);
        return o;
    }

    // Each case on a fresh process and a fresh controller.
    void run_cases(const std::vector<ServiceCase> &cases)
    {
        for (const ServiceCase &c : cases) {
            SCOPED_TRACE(std::string(c.service) + " on platform " + std::to_string(c.platform));
            next_case(c.platform, c.prepare);
            const Outcome o = run(c.call);
            EXPECT_EQ(o.result, c.result);
            EXPECT_EQ(o.printed, c.printed);
            EXPECT_EQ(o.sent, c.sent);
            EXPECT_EQ(o.port_writes, c.port_writes);
            EXPECT_EQ(o.commands, c.commands);
        }
    }
};

// The unsupported-API message of a service.
inline std::string unsupported(const std::string &name)
{
    return "API " + name + "() not support currently Norvik\n";
}

} // namespace slotio_test
