// Controller status on each board: the requests, port accesses and messages
// of each service, the tick counter's assembly, the uptime, and the rotary
// switch and battery sensor by each board's path.
#include "os/os.h"
#include "support/proc_status.h"
#include "support/replaced_ops.h"
#include "support/service_fixture.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace slotio_test;
using pacsim::Controller;

namespace {

using Writes = std::vector<std::pair<unsigned, unsigned>>;
using Prepare = std::function<void(Controller &)>;

class Status : public ServiceTest {};

TEST_F(Status, EachServiceOnEachBoardPath)
{
    // Each case gives the platform, the service name, its call, a preparation of the model, the
    // expected requests, the expected port accesses, a list left empty here, the expected result
    // and, for unsupported boards, the printed message; run_cases checks them all.
    const auto battery = [] { return BatteryStatus(0); };
    const auto rotary0 = [] { return GetRotaryID(0); };
    const auto rotary9 = [] { return GetRotaryID(9); };
    const Prepare rotary_10 = [](Controller &c) {
        c.board.rotary = 10;
        c.device(9).set(101, 0x60); // 101 then reads 0x65: the switch lines inverted
    };
    const Prepare battery_good = [](Controller &c) {
        c.board.battery_low = false;
        c.device(9).set(14, 0xFF);
    };
    const Prepare battery_low = [](Controller &c) {
        c.board.battery_low = true;
        c.device(9).set(14, 0xFF); // bit 5 low: 0xDF
    };
    // A Sent gives the slot, the request code and, where listed, the register.
    const Sent battery_reg{9, SLOT_READ_REG, 14};
    const Sent switch_reg{9, SLOT_READ_REG, 101};
    const Sent atom_rotary{0, SLOT_GET_ATOM_ROTARY, 0};
    // Platforms 3 and 5 reach the battery sensor and rotary switch through these port accesses and
    // send no slot request.
    const Writes battery_ports{{0x97, 0x02}};
    const Writes rotary_ports{{0x9C, 0x00}};

    // Battery is unsupported on 1, 2 and 100 and gives 0x20 when good, 0 when low on 3, 4 and 5.
    // The rotary switch is register 0 of the given slot on 1, SLOT_GET_ATOM_ROTARY on slot 0 for
    // 2, ports on 3 and 5, and register 101 of slot 9 on 4. GetATOMRotaryID sends its request on
    // every platform, including 100.
    const std::vector<ServiceCase> cases = {
        // Battery sensor.
        {1, "BatteryStatus", battery, battery_good, {}, {}, {}, 0, unsupported("BatteryStatus")},
        {2, "BatteryStatus", battery, battery_good, {}, {}, {}, 0, unsupported("BatteryStatus")},
        {100, "BatteryStatus", battery, battery_good, {}, {}, {}, 0, unsupported("BatteryStatus")},
        {3, "BatteryStatus", battery, battery_good, {}, battery_ports, {}, 0x20},
        {3, "BatteryStatus", battery, battery_low, {}, battery_ports, {}, 0},
        {5, "BatteryStatus", battery, battery_good, {}, battery_ports, {}, 0x20},
        {5, "BatteryStatus", battery, battery_low, {}, battery_ports, {}, 0},
        {4, "BatteryStatus", battery, battery_good, {battery_reg}, {}, {}, 0x20},
        {4, "BatteryStatus", battery, battery_low, {battery_reg}, {}, {}, 0},
        // Rotary switch.
        {1, "GetRotaryID", rotary0, rotary_10, {{0, SLOT_READ_REG, 0}}, {}, {}, 10},
        {1,
         "GetRotaryID",
         rotary9,
         [](Controller &c) { c.device(9).set(0, 0x42); },
         {{9, SLOT_READ_REG, 0}},
         {},
         {},
         0x42},
        {2, "GetRotaryID", rotary9, rotary_10, {atom_rotary}, {}, {}, 10},
        {3, "GetRotaryID", rotary9, rotary_10, {}, rotary_ports, {}, 10},
        {5, "GetRotaryID", rotary0, rotary_10, {}, rotary_ports, {}, 10},
        {4, "GetRotaryID", rotary0, rotary_10, {switch_reg}, {}, {}, 10},
        {100, "GetRotaryID", rotary0, rotary_10, {}, {}, {}, 0, unsupported("GetRotaryID")},
        {3, "GetATOMRotaryID", GetATOMRotaryID, rotary_10, {atom_rotary}, {}, {}, 10},
        {100, "GetATOMRotaryID", GetATOMRotaryID, rotary_10, {atom_rotary}, {}, {}, 10},
        // Backplane registers and the status word, the same on every board.
        {4,
         "GetBackPlaneID",
         GetBackPlaneID,
         [](Controller &c) { c.device(9).set(0, 0x5A); },
         {{9, SLOT_READ_REG, 0}},
         {},
         {},
         0x5A},
        {1,
         "GetDIPswitch",
         GetDIPswitch,
         [](Controller &c) { c.device(9).set(1, 0xA5); },
         {{9, SLOT_READ_REG, 1}},
         {},
         {},
         0xA5},
        {5,
         "getSystemStatus",
         getSystemStatus,
         [](Controller &c) { c.board.status = 0x80000001u; },
         {{0, SLOT_GET_STATUS}},
         {},
         {},
         static_cast<int>(0x80000001u)},
    };
    run_cases(cases);
}

TEST_F(Status, E38RotaryReadsTheInvertedLowBitsOfRegister101)
{
    // The position is the inverted low four bits: 0x65 gives ~5 & 0xF = 10, 0x6F gives 0, 0x60
    // gives 15, 0x0A gives 5, and bits above them never count (0xFFFFFFF0 gives 15).
    const std::pair<uint32_t, int> cases[] = {
        {0x65, 10}, {0x6F, 0}, {0x60, 15}, {0xFFFFFFF0u, 15}, {0x0A, 5},
    };
    for (const auto &[raw, position] : cases) {
        SCOPED_TRACE("register 101 reads " + std::to_string(raw));
        // The model combines the seeded high bits with the switch lines; setting the position to
        // the inverted low nibble makes register 101 read back exactly raw, which the answer check
        // confirms.
        next_case(4, [r = raw](Controller &c) {
            c.device(9).set(101, r & 0xFFFFFFF0u);
            c.board.rotary = ~r & 0x0F;
        });
        EXPECT_EQ(GetRotaryID(0), position);
        ASSERT_EQ(sim().trace.size(), 1u);
        EXPECT_EQ(sim().trace[0].answer[1], raw);
    }
    // A failed read counts as 0: every switch line reads as pulled low.
    Close_Slot(9);
    EXPECT_EQ(GetRotaryID(0), 15);
}

TEST_F(Status, E38BatteryTakesBitFiveOfRegister14Only)
{
    // Register 14 reads 0xFF with a good battery and 0xDF with a low one; only bit 5 (0x20)
    // reaches the result, and on platform 4 the slot argument, even INT_MIN, does not matter.
    for (const auto &[low, result] : {std::pair{false, 0x20}, std::pair{true, 0}}) {
        next_case(4, [l = low](Controller &c) {
            c.board.battery_low = l;
            c.device(9).set(14, 0xFF);
        });
        EXPECT_EQ(BatteryStatus(INT_MIN), result);
        EXPECT_EQ(sim().trace.at(0).answer[1], low ? 0xDFu : 0xFFu);
    }
}

TEST_F(Status, TickCounterIsFourByteReadsLeastSignificantFirst)
{
    board(1);
    // The backplane counts 1000 ticks a second from the clock's epoch: move
    // the clock to 0x12345678 ticks (the four reads take 4 us of it).
    const int64_t target_us = int64_t{0x12345678} * 1000;
    // advance moves the clock by a difference, hence the subtraction of the current time.
    sim().clock.advance(target_us - sim().clock.now_us());
    const Outcome o = run([] { return static_cast<int>(GetTimeTicks()); });
    EXPECT_EQ(static_cast<unsigned>(o.result), 0x12345678u);
    // Registers 20 to 23 give bytes 0 to 3 of the count, least significant first: 0x78, 0x56, 0x34
    // and 0x12 assemble to 0x12345678.
    ASSERT_EQ(o.sent, (std::vector<Sent>{{9, SLOT_READ_REG, 20},
                                         {9, SLOT_READ_REG, 21},
                                         {9, SLOT_READ_REG, 22},
                                         {9, SLOT_READ_REG, 23}}));
    const uint32_t bytes[] = {0x78, 0x56, 0x34, 0x12};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sim().trace[i].answer[1], bytes[i]);
}

// The four reads are not latched: with the clock a microsecond before tick
// 0x100, register 20 reads 0xFF and register 21, a request later, already
// the carry. A board that latches the count on register 20 gives 0xFF.
TEST_F(Status, TickCounterIsNotLatchedUnlessTheBoardLatchesIt)
{
    for (const bool latched : {false, true}) {
        next_case(1, [&](pacsim::Controller &c) { c.board.tick_latch = latched; });
        // Unlatched, register 20 reads 0xFF and register 21, one request later at tick 0x100,
        // reads 0x01, so the bytes assemble to 0x1FF.
        sim().clock.advance(int64_t{0x100} * 1000 - 1 - sim().clock.now_us());
        EXPECT_EQ(GetTimeTicks(), latched ? 0xFFu : 0x1FFu) << latched;
    }
}

TEST_F(Status, TickCounterWithAFailedReadHasZeroInThatByte)
{
    // Register 22 fails, so byte 2 of 0xFFFFFFFF counts as 0, giving 0xFF00FFFF; all four reads
    // are still made, and with slot 9 closed every byte is 0.
    controller.device(9).fail_register(22);
    board(4);
    sim().clock.advance(int64_t{0xFFFFFFFF} * 1000 - sim().clock.now_us());
    EXPECT_EQ(GetTimeTicks(), 0xFF00FFFFu);
    EXPECT_EQ(sim().trace.size(), 4u);
    Close_Slot(9);
    EXPECT_EQ(GetTimeTicks(), 0u);
}

TEST_F(Status, WallClockMilliseconds)
{
    board(2);
    // The simulator's clock is in microseconds since its epoch.
    sim().clock.advance(1'700'000'000'123'999 - sim().clock.now_us());
    EXPECT_EQ(GetTimeTicks_ms(), 1'700'000'000'123L);
    EXPECT_TRUE(sim().trace.empty());
}

TEST_F(Status, JiffiesFromTheUptime)
{
    // Uptime is given in centiseconds and Getjiffies returns milliseconds, ten per centisecond:
    // 35073547 cs gives 350735470 and 99 gives 990.
    const std::pair<int64_t, long> cases[] = {
        {35073547, 350735470}, {0, 0}, {1, 10}, {99, 990}, {100, 1000},
    };
    for (const auto &[uptime_cs, ms] : cases) {
        SCOPED_TRACE("uptime " + std::to_string(uptime_cs) + " cs");
        next_case(5, [cs = uptime_cs](Controller &c) { c.board.uptime_cs = cs; });
        EXPECT_EQ(Getjiffies(), ms);
        ASSERT_FALSE(sim().opens.empty());
        EXPECT_EQ(sim().opens.back().path, "/proc/uptime");
        EXPECT_EQ(sim().opens.back().flags, O_RDONLY);
    }
}

TEST_F(Status, JiffiesClosesTheUptimeFileEveryTime)
{
    board(1);
    // Comparing the process's open descriptors before and after 50 calls shows each call closes
    // the file it opened.
    const int before = open_descriptors(::getpid());
    for (int i = 0; i < 50; ++i)
        Getjiffies();
    EXPECT_EQ(open_descriptors(::getpid()), before);
}

TEST_F(Status, JiffiesWithoutTheUptimeFileReportsAndReturnsZero)
{
    board(4);
    ReplacedOps no_uptime([](slotio::os::Ops &ops) {
        // Every open fails with ENOENT; Getjiffies reports it on stderr with the errno text and
        // returns 0.
        ops.open = [](const char *, int) {
            errno = ENOENT;
            return -1;
        };
    });
    testing::internal::CaptureStderr();
    EXPECT_EQ(Getjiffies(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "open: No such file or directory\n");
}

TEST_F(Status, JiffiesReadsAtMostWhatLeavesItsTextTerminated)
{
    board(4);
    // static because the captureless lambda stored in ops.read cannot capture a local.
    static unsigned long asked = 0;
    ReplacedOps full_read([](slotio::os::Ops &ops) {
        // Fills every byte it is asked for with no terminator, so the text ends in bounds only if
        // Getjiffies asks for less than its buffer and terminates it itself; "12.34" then gives
        // 12340.
        ops.read = [](int, void *buffer, unsigned long size) {
            // As much text as is asked for, without a terminator.
            asked = size;
            auto *text = static_cast<char *>(buffer);
            std::memset(text, ' ', size);
            std::memcpy(text, "12.34", 5);
            return static_cast<long>(size);
        };
    });
    EXPECT_EQ(Getjiffies(), 12340);
    EXPECT_LT(asked, 64u);
}

TEST_F(Status, JiffiesWithTextThatDoesNotParseCountsZero)
{
    board(4);
    static const char *text = nullptr;
    ReplacedOps garbage([](slotio::os::Ops &ops) {
        ops.read = [](int, void *buffer, unsigned long size) {
            const size_t n = std::min<size_t>(std::strlen(text), size);
            std::memcpy(buffer, text, n);
            return static_cast<long>(n);
        };
    });
    // "42" and "42." give 42000, while "", "abc" and ".5" count as 0.
    const std::pair<const char *, long> cases[] = {
        {"", 0}, {"abc", 0}, {"42", 42000}, {"42.", 42000}, {".5", 0},
    };
    for (const auto &[t, ms] : cases) {
        SCOPED_TRACE(std::string("\"") + t + "\"");
        text = t;
        EXPECT_EQ(Getjiffies(), ms);
    }
}

TEST_F(Status, ServicesOnClosedSlotsReadZero)
{
    // No slot is opened here, so every request fails and each service gives 0 despite register 0
    // seeded with 7 and the status set to 9.
    use_platform(controller.board, 4);
    controller.device(9).set(0, 7);
    controller.board.status = 9;
    start();
    EXPECT_EQ(GetBackPlaneID(), 0);
    EXPECT_EQ(GetDIPswitch(), 0);
    EXPECT_EQ(getSystemStatus(), 0);
    EXPECT_EQ(GetATOMRotaryID(), 0);
    EXPECT_EQ(BatteryStatus(0), 0);
}

} // namespace
