// The system watchdog by each board's path (slot requests, the R3600 ports,
// the E38 board's Linux watchdog device), the second watchdog with its event
// word, and the hardware timer.
#include "sim/model/controller_device.h"
#include "slot/watchdog.h"
#include "support/service_fixture.h"

#include <climits>
#include <fcntl.h>

using namespace slotio_test;
using pacsim::Controller;
using pacsim::Countdown;

namespace {

using Writes = std::vector<std::pair<unsigned, unsigned>>;
using Log = std::vector<std::string>;

// The only shell command the E38 path runs before it touches the device. Every E38 case expects
// this command and no other.
const std::string lsmod = "lsmod | grep iTCO_wdt >> /dev/null";
// The selector in the last field of the second watchdog's enable and disable requests. The system
// watchdog sends 0 there instead, which keeps the two watchdogs' requests apart.
constexpr uint32_t second_sel = 0xd80a;

// Adds access to the simulated controller's device 0 and to the library's E38 descriptor, so a
// test can compare both sides of the same watchdog.
class Watchdog : public ServiceTest {
  protected:
    pacsim::ControllerDevice &device0()
    {
        // Device 0 is taken to be a ControllerDevice. Its system watchdog, second watchdog and
        // timer are what the tests inspect.
        return static_cast<pacsim::ControllerDevice &>(controller.device(0));
    }
    // The library holds no E38 watchdog device while this is -1.
    bool device_open_in_library() { return slotio::E38XX_WDT_fd != -1; }
};

// The R3600 watchdog's port writes for a time in milliseconds.
Writes r3600_start(unsigned count)
{
    // The count is split low byte first over ports 0xAA to 0xAC, between the writes to 0xA9 and
    // 0xA8. For example, 0x8012 goes out as 0x12, 0x80, 0x00.
    return {{0xA9, 0xD0},
            {0xAA, count & 0xFF},
            {0xAB, (count >> 8) & 0xFF},
            {0xAC, (count >> 16) & 0xFF},
            {0xA8, 0x40}};
}

// Each case names a platform, the call, the slot requests and port writes it must make, its result
// and what it prints. Platforms 1 and 2 pass any millisecond value through unchecked, 0 and
// UINT_MAX included. Platforms 3 and 5 return 20 from 511000 ms up and write no port. Platform 100
// prints that the call is unsupported.
TEST_F(Watchdog, SystemWatchdogOnEachBoard)
{
    // Each enable case gets its own bound ms, and the call runs only when the case runs.
    const auto enable = [](unsigned ms) { return [ms] { return EnableSysWDT(ms); }; };
    // Reload and disable return nothing, so the comma operator gives the case a result of 0 to
    // compare.
    const auto reload = [] { return ReloadSysWDT(), 0; };
    const auto disable = [] { return DisableSysWDT(), 0; };
    const std::vector<ServiceCase> cases = {
        {1, "EnableSysWDT", enable(5000), {}, {{0, SLOT_WDT_ENABLE, 0, 5000, 0}}, {}, {}, 0, ""},
        {2,
         "EnableSysWDT",
         enable(UINT_MAX),
         {},
         {{0, SLOT_WDT_ENABLE, 0, UINT_MAX, 0}},
         {},
         {},
         0,
         ""},
        // The request fails (the device refuses 0 ms): still 0.
        {2, "EnableSysWDT", enable(0), {}, {{0, SLOT_WDT_ENABLE, 0, 0, 0}}, {}, {}, 0, ""},
        {3, "EnableSysWDT", enable(511000), {}, {}, {}, {}, 20, ""},
        {3, "EnableSysWDT", enable(UINT_MAX), {}, {}, {}, {}, 20, ""},
        {3, "EnableSysWDT", enable(510999), {}, {}, r3600_start(0xFFA591), {}, 0, ""},
        {5, "EnableSysWDT", enable(511000), {}, {}, {}, {}, 20, ""},
        {5, "EnableSysWDT", enable(1000), {}, {}, r3600_start(0x8012), {}, 0, ""},
        {100, "EnableSysWDT", enable(1000), {}, {}, {}, {}, 0, unsupported("EnableSysWDT")},
        {1, "ReloadSysWDT", reload, {}, {}, {}, {}, 0, unsupported("ReloadSysWDT")},
        {2, "ReloadSysWDT", reload, {}, {}, {}, {}, 0, unsupported("ReloadSysWDT")},
        {100, "ReloadSysWDT", reload, {}, {}, {}, {}, 0, unsupported("ReloadSysWDT")},
        {3, "ReloadSysWDT", reload, {}, {}, {{0xAE, 0x02}}, {}, 0, ""},
        {5, "ReloadSysWDT", reload, {}, {}, {{0xAE, 0x02}}, {}, 0, ""},
        {1, "DisableSysWDT", disable, {}, {{0, SLOT_WDT_DISABLE, 0, 0, 0}}, {}, {}, 0, ""},
        {2, "DisableSysWDT", disable, {}, {{0, SLOT_WDT_DISABLE, 0, 0, 0}}, {}, {}, 0, ""},
        {3, "DisableSysWDT", disable, {}, {}, {{0xA8, 0x00}}, {}, 0, ""},
        {5, "DisableSysWDT", disable, {}, {}, {{0xA8, 0x00}}, {}, 0, ""},
        {100, "DisableSysWDT", disable, {}, {}, {}, {}, 0, unsupported("DisableSysWDT")},
        // Not open on the E38 board: nothing at all.
        {4, "ReloadSysWDT", reload, {}, {}, {}, {}, 0, ""},
        {4, "DisableSysWDT", disable, {}, {}, {}, {}, 0, ""},
    };
    run_cases(cases);
}

TEST_F(Watchdog, SlotBoardsStartAndStopTheControllersWatchdog)
{
    board(1);
    EXPECT_EQ(EnableSysWDT(2500), 0);
    EXPECT_EQ(device0().system_watchdog().state(), Countdown::State::running);
    // 2500 ms reaches the controller's watchdog as a period of 2,500,000 µs, so the value is
    // multiplied by 1000 on the way.
    EXPECT_EQ(device0().system_watchdog().period_us(), 2'500'000);
    DisableSysWDT();
    EXPECT_EQ(device0().system_watchdog().state(), Countdown::State::stopped);
}

TEST_F(Watchdog, R3600BoardsRunTheBoardsWatchdog)
{
    board(3);
    EXPECT_EQ(EnableSysWDT(510999), 0);
    EXPECT_EQ(sim().syncs, 1);
    EXPECT_EQ(controller.ports().watchdog().state(), Countdown::State::running);
    // 500 s on the clock, still below the 510.999 s period.
    sim().clock.advance(500'000'000);
    ReloadSysWDT();
    EXPECT_FALSE(controller.ports().watchdog_run_out());
    // The total is now 1000 s, past the period, so this check only passes if the reload restarted
    // the countdown.
    sim().clock.advance(500'000'000);
    EXPECT_FALSE(controller.ports().watchdog_run_out());
    DisableSysWDT();
    EXPECT_EQ(controller.ports().watchdog().state(), Countdown::State::stopped);
}

// One E38 enable: the requested time, its result, the exact operations on the watchdog device, and
// whether it stays open.
struct E38Case {
    unsigned ms;
    int result;
    Log watchdog; // what reached /dev/watchdog
    bool held;    // the library holds the device afterwards
};

TEST_F(Watchdog, E38TimesAndTheirResults)
{
    // A refused time still opens the device, then writes "V" and closes it. This magic close stops
    // the driver's countdown rather than letting it expire.
    const Log magic_close = {"open", "write \"V\"", "close"};
    // The timeout set is ms / 1000 - 3 whole seconds: 7999 gives 7 - 3 = 4, and 1026999 gives 1026
    // - 3 = 1023. Times giving less than 4 s or more than 1023 s return 20.
    const E38Case cases[] = {
        {0, 20, magic_close, false},
        {6999, 20, magic_close, false},
        {7000, 0, {"open", "WDIOC_SETTIMEOUT 4"}, true},
        {7999, 0, {"open", "WDIOC_SETTIMEOUT 4"}, true},
        {60000, 0, {"open", "WDIOC_SETTIMEOUT 57"}, true},
        {1026999, 0, {"open", "WDIOC_SETTIMEOUT 1023"}, true},
        {1027000, 20, magic_close, false},
        {UINT_MAX, 20, magic_close, false},
    };
    for (const E38Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.ms) + " ms");
        // Resets to a fresh E38 board, so no descriptor is carried over from the previous case.
        next_case(4);
        const Outcome o = run([&] { return EnableSysWDT(c.ms); });
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.commands, Log{lsmod});
        EXPECT_EQ(sim().watchdog, c.watchdog);
        EXPECT_EQ(device_open_in_library(), c.held);
        EXPECT_EQ(controller.linux_watchdog().is_open(), c.held);
        EXPECT_EQ(controller.linux_watchdog().countdown().state(),
                  c.held ? Countdown::State::running : Countdown::State::stopped);
        EXPECT_TRUE(o.sent.empty());
        EXPECT_EQ(o.printed, "");
        // Even a refused time opened /dev/watchdog, read-write.
        ASSERT_FALSE(sim().opens.empty());
        EXPECT_EQ(sim().opens.back().path, "/dev/watchdog");
        EXPECT_EQ(sim().opens.back().flags, O_RDWR);
    }
}

TEST_F(Watchdog, E38WithoutTheDriverOpensNothing)
{
    struct Case {
        const char *why;
        std::function<void(Controller &)> prepare;
        bool commands_fail;
        int result;
        Log watchdog;
    };
    // A missing module or a shell that cannot start returns -1 before any open is attempted. A
    // loaded module with no device returns 8, and the refused open is logged.
    const Case cases[] = {
        {"module not loaded",
         [](Controller &c) { c.board.watchdog_module = false; },
         false,
         -1,
         {}},
        {"shell cannot start", {}, true, -1, {}},
        {"no device",
         [](Controller &c) { c.board.watchdog_device = false; },
         false,
         8,
         {"open refused (No such file or directory)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // Runs prepare on the board before the case; the shell case passes an empty function.
        next_case(4, c.prepare);
        sim().commands_fail = c.commands_fail;
        EXPECT_EQ(EnableSysWDT(60000), c.result);
        EXPECT_EQ(sim().commands, Log{lsmod});
        EXPECT_EQ(sim().watchdog, c.watchdog);
        EXPECT_FALSE(device_open_in_library());
    }
}

TEST_F(Watchdog, E38SecondEnableIsRefusedAndTheFirstDescriptorStaysInUse)
{
    board(4);
    ASSERT_EQ(EnableSysWDT(30000), 0);
    const int first = slotio::E38XX_WDT_fd;
    // A second enable is refused with 8 because the device is busy. The open descriptor and its 27
    // s timeout (30000 ms / 1000 - 3) stay as they were.
    EXPECT_EQ(EnableSysWDT(60000), 8);
    EXPECT_EQ(slotio::E38XX_WDT_fd, first);
    EXPECT_EQ(controller.linux_watchdog().timeout_s(), 27);
    sim().clock.advance(20'000'000);
    ReloadSysWDT();
    // After 20 s the reload sends a keepalive, so the countdown is back to the full 27 s.
    EXPECT_EQ(controller.linux_watchdog().countdown().left_us(sim().clock.now_us()), 27'000'000);
    DisableSysWDT();
    EXPECT_EQ(sim().watchdog,
              (Log{"open", "WDIOC_SETTIMEOUT 27", "open refused (Device or resource busy)",
                   "WDIOC_KEEPALIVE", "write \"V\"", "close"}));
    EXPECT_FALSE(controller.linux_watchdog().is_open());
    EXPECT_EQ(controller.linux_watchdog().countdown().state(), Countdown::State::stopped);
    EXPECT_FALSE(device_open_in_library());

    // Closed: reload and disable do nothing; a new enable opens it again.
    sim().clear();
    ReloadSysWDT();
    DisableSysWDT();
    EXPECT_TRUE(sim().watchdog.empty());
    // 8000 ms gives 8 - 3 = 5 s.
    EXPECT_EQ(EnableSysWDT(8000), 0);
    EXPECT_EQ(sim().watchdog, (Log{"open", "WDIOC_SETTIMEOUT 5"}));
}

// Platforms 3 and 4 send value >> 1, so 1001 becomes 500, 1 becomes 0, and UINT_MAX becomes
// UINT_MAX >> 1. Every other platform sends the value unchanged.
TEST_F(Watchdog, SecondWatchdogHalvesItsValueOnTheTwoMillisecondBoards)
{
    struct Case {
        int platform;
        unsigned value, sent;
    };
    const Case cases[] = {
        {1, 1001, 1001},
        {2, 1001, 1001},
        {3, 1001, 500},
        {4, 1001, 500},
        {5, 1001, 1001},
        {100, 1001, 1001},
        {3, UINT_MAX, UINT_MAX >> 1},
        {4, 1, 0},
        {1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("platform " + std::to_string(c.platform) + " value " +
                     std::to_string(c.value));
        next_case(c.platform);
        const Outcome o = run([&] { return EnableWDT(c.value), 0; });
        EXPECT_EQ(o.sent, (std::vector<Sent>{{0, SLOT_WDT_ENABLE, 0, c.sent, second_sel}}));
        EXPECT_EQ(o.printed, "");
    }
}

TEST_F(Watchdog, SecondWatchdogRunsOutIntoTheEventWord)
{
    board(3);
    // The library sends 10, and the device counts 2 ms ticks, giving a period of 20,000 µs.
    EnableWDT(20); // 10 ticks of 2 ms
    EXPECT_EQ(device0().second_watchdog().period_us(), 20'000);
    EXPECT_EQ(WatchDogSWEven(), 0);
    sim().clock.advance(20'000);
    // Once the 20 ms run out, the event word reads 2.
    EXPECT_EQ(WatchDogSWEven(), 2);
    // Clearing with mask 2 clears that bit alone, so the word returns to 0.
    ClearWDTSWEven(2);
    EXPECT_EQ(WatchDogSWEven(), 0);
    EnableWDT(20);
    // Disabling before the countdown runs out leaves the event word at 0, even 40 ms later.
    DisableWDT();
    sim().clock.advance(40'000);
    EXPECT_EQ(WatchDogSWEven(), 0);
    sim().clear();
    const Outcome o = run([] { return WatchDogSWEven(); });
    EXPECT_EQ(o.sent, (std::vector<Sent>{{0, SLOT_WDT_GET_EVENT}}));
    sim().clear();
    DisableWDT();
    // Negative masks go out as their bit patterns: -1 as 0xFFFFFFFF and INT_MIN as 0x80000000.
    ClearWDTSWEven(-1);
    ClearWDTSWEven(INT_MIN);
    EXPECT_EQ(run([] { return 0; }).sent,
              (std::vector<Sent>{{0, SLOT_WDT_DISABLE, 0, 0, second_sel},
                                 {0, SLOT_WDT_CLEAR_EVENT, 0, 0xFFFFFFFFu},
                                 {0, SLOT_WDT_CLEAR_EVENT, 0, 0x80000000u}}));
}

TEST_F(Watchdog, TimerPassesItsValueThrough)
{
    // Negative values and the extremes reach the device unchanged as their two's-complement bit
    // patterns.
    for (int value : {0, 1, 1000, INT_MAX, INT_MIN, -1}) {
        SCOPED_TRACE(value);
        next_case(5);
        EnableTimer(value);
        EXPECT_TRUE(device0().timer_enabled());
        EXPECT_EQ(device0().timer_value(), static_cast<uint32_t>(value));
        DisableTimer();
        EXPECT_FALSE(device0().timer_enabled());
        EXPECT_EQ(run([] { return 0; }).sent,
                  (std::vector<Sent>{{0, SLOT_TIMER_ENABLE, 0, static_cast<uint32_t>(value)},
                                     {0, SLOT_TIMER_DISABLE}}));
    }
}

TEST_F(Watchdog, ClosedControllerSlotFailsSilently)
{
    board(1);
    Close_Slot(0);
    testing::internal::CaptureStdout();
    // With the slot closed, EnableSysWDT still returns 0 and nothing is printed. Every traced
    // request must carry a nonzero error.
    EXPECT_EQ(EnableSysWDT(1000), 0);
    EXPECT_EQ(WatchDogSWEven(), 0);
    EnableWDT(5);
    EnableTimer(5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    for (const pacsim::TraceEntry &e : sim().trace)
        EXPECT_NE(e.error, 0);
}

} // namespace
