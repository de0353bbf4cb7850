// The R3600 boards' port back-end on the model of their ports: LED patterns
// and single LEDs by each board's wiring, the rotary switch, the watchdog's
// count bytes, the battery bit, and what happens without raw-I/O privilege.
#include "os/os.h"
#include "support/boards.h"
#include "support/replaced_ops.h"
#include "support/service_fixture.h"

#include <climits>
#include <utility>
#include <vector>

using namespace slotio_test;
using pacsim::PortEntry;

namespace {

using Writes = std::vector<std::pair<unsigned, unsigned>>;

// Fixture for the board port tests: each test drives the plat3/plat5 calls through the simulated
// ports, then checks the port log that sim() keeps.
class PortIo : public ServiceTest {
  protected:
    // Every entry of the port log was raised first and reached the ports.
    void expect_iopl_first()
    {
        ASSERT_FALSE(sim().ports.empty());
        EXPECT_EQ(sim().ports[0].kind, PortEntry::iopl);
        // For an iopl entry the port field holds the level asked for, so this checks that the
        // calls raise to level 3 before their first port access.
        EXPECT_EQ(sim().ports[0].port, 3u);
        // An empty refused string means the model let that access through; with iopl first and
        // none refused, no access ran unprivileged.
        for (const PortEntry &e : sim().ports)
            EXPECT_EQ(e.refused, "");
    }
};

// Reads of one port answer a set byte; the model still sees the read.
unsigned short scripted_port = 0;
// The replacement lambda captures nothing, so the port and byte it answers come from these
// globals; set both before constructing the ReplacedOps that installs scripted_in.
unsigned char scripted_value = 0;

void scripted_in(slotio::os::Ops &ops)
{
    ops.port_in = [](unsigned short port) {
        // The real read runs first, so the model still logs it and keeps its state; only the
        // returned byte is swapped for scripted_value.
        const unsigned char real = ReplacedOps::inner().port_in(port);
        return port == scripted_port ? scripted_value : real;
    };
}

struct PatternCase {
    int platform;
    int code;
    unsigned byte; // written to port 0xB8
    unsigned lit;  // LEDs lit, bit n for LED n
};

// The wiring differs per board. On board 3, bits 0, 1 and 7 of 0xB8 drive LEDs 0, 1 and 2; on
// board 5, bits 1, 7 and 0 do. So code 5 writes 0x81 on board 3 and 0x03 on board 5, and both
// light LEDs 0 and 2 (lit 5). Codes 0 and 7, and any code outside 0 to 8, light all three; code 8
// lights none.
TEST_F(PortIo, LedPatternsWriteEachBoardsByteAndLightThePattern)
{
    const PatternCase cases[] = {
        {3, 0, 0x83, 7},       {3, 1, 0x01, 1},       {3, 2, 0x02, 2},   {3, 3, 0x03, 3},
        {3, 4, 0x80, 4},       {3, 5, 0x81, 5},       {3, 6, 0x82, 6},   {3, 7, 0x83, 7},
        {3, 8, 0x00, 0},       {3, 9, 0x83, 7},       {3, 200, 0x83, 7}, {3, -1, 0x83, 7},
        {3, INT_MIN, 0x83, 7}, {3, INT_MAX, 0x83, 7}, {5, 0, 0x83, 7},   {5, 1, 0x02, 1},
        {5, 2, 0x80, 2},       {5, 3, 0x01, 4},       {5, 4, 0x82, 3},   {5, 5, 0x03, 5},
        {5, 6, 0x81, 6},       {5, 7, 0x83, 7},       {5, 8, 0x00, 0},   {5, 9, 0x83, 7},
        {5, -1, 0x83, 7},      {5, INT_MIN, 0x83, 7},
    };
    // Codes 3 and 4 of the board without the PCI device light LED 2 alone and
    // LEDs 0 and 1: its table swaps them.
    for (const PatternCase &c : cases) {
        SCOPED_TRACE("platform " + std::to_string(c.platform) + " code " + std::to_string(c.code));
        // Each row starts with next_case, so the log checked below holds only this one call's
        // accesses.
        next_case(c.platform);
        (c.platform == 3 ? plat3_led : plat5_led)(c.code);
        expect_iopl_first();
        // Every pattern call writes 0x83, the mask of the three LED bits, to 0x96 before it writes
        // the pattern byte to 0xB8.
        EXPECT_EQ(sim().port_writes(), (Writes{{0x96, 0x83}, {0xB8, c.byte}}));
        EXPECT_EQ(controller.ports().lit_leds(), c.lit);
    }
}

struct SingleCase {
    int platform;
    int start_code; // pattern set before
    char led;
    char on;
    unsigned leds; // LED bits (0x83) of the byte written back to 0xB8
    unsigned lit;  // LEDs lit afterwards
};

// A single-LED call is a read-modify-write of 0xB8. Example: board 3 starts at code 1 (0x01, LED
// 0) and LED 2 is switched on with on = -1, so bit 7 is added, 0x81 goes back, and LEDs 0 and 2
// are lit (lit 5).
TEST_F(PortIo, SingleLedChangesOnlyItsOwnBit)
{
    const SingleCase cases[] = {
        // From all off: one LED on.
        {3, 8, 0, 1, 0x01, 1},
        {3, 8, 1, 1, 0x02, 2},
        {3, 8, 2, 1, 0x80, 4},
        {5, 8, 0, 1, 0x02, 1},
        {5, 8, 1, 1, 0x80, 2},
        {5, 8, 2, 1, 0x01, 4},
        // From all on: one LED off; any non-zero `on` means on.
        {3, 7, 0, 0, 0x82, 6},
        {3, 7, 1, 0, 0x81, 5},
        {3, 7, 2, 0, 0x03, 3},
        {5, 7, 0, 0, 0x81, 6},
        {5, 7, 1, 0, 0x03, 5},
        {5, 7, 2, 0, 0x82, 3},
        {3, 1, 2, -1, 0x81, 5},
        {5, 2, 0, 2, 0x82, 3},
    };
    for (const SingleCase &c : cases) {
        SCOPED_TRACE("platform " + std::to_string(c.platform) + " led " + std::to_string(c.led) +
                     " on " + std::to_string(c.on));
        next_case(c.platform);
        (c.platform == 3 ? plat3_led : plat5_led)(c.start_code);
        sim().clear();
        (c.platform == 3 ? plat3_led_single : plat5_led_single)(c.led, c.on);
        expect_iopl_first();
        // The byte read back is written back with the one bit changed; the
        // bank's input bits go back as they were read.
        ASSERT_EQ(sim().ports.size(), 4u);
        const unsigned read = sim().ports[2].value;
        EXPECT_EQ(sim().ports[2].port, 0xB8u);
        // The bits outside 0x83 are compared with what was read, so the check holds whatever the
        // model returns on the bank's input bits.
        EXPECT_EQ(sim().port_writes(), (Writes{{0x96, 0x83}, {0xB8, (read & ~0x83u) | c.leds}}));
        EXPECT_EQ(controller.ports().lit_leds(), c.lit);
    }
}

// An LED number outside 0 to 2 still costs the iopl, the 0x96 write and the read of 0xB8, but the
// write back is skipped and the lit LEDs stay as code 5 left them.
TEST_F(PortIo, SingleLedOutsideZeroToTwoReadsButWritesNothing)
{
    for (int platform : {3, 5}) {
        for (char led : {char{3}, char{-1}, char{CHAR_MAX}, char{CHAR_MIN}}) {
            SCOPED_TRACE("platform " + std::to_string(platform) + " led " + std::to_string(led));
            next_case(platform);
            (platform == 3 ? plat3_led : plat5_led)(5);
            const unsigned lit = controller.ports().lit_leds();
            sim().clear();
            (platform == 3 ? plat3_led_single : plat5_led_single)(led, 1);
            expect_iopl_first();
            EXPECT_EQ(sim().port_writes(), (Writes{{0x96, 0x83}}));
            ASSERT_EQ(sim().ports.size(), 3u);
            EXPECT_EQ(sim().ports[2].kind, PortEntry::in);
            EXPECT_EQ(sim().ports[2].port, 0xB8u);
            EXPECT_EQ(controller.ports().lit_leds(), lit);
        }
    }
}

// On both boards the switch is read by writing 0x00 to 0x9C and then reading 0x7C; every position
// from 0 to 15 set in the model comes back unchanged.
TEST_F(PortIo, RotarySwitchReadsEveryPositionOfTheModel)
{
    for (int platform : {3, 5}) {
        for (int position = 0; position <= 15; ++position) {
            SCOPED_TRACE("platform " + std::to_string(platform) + " position " +
                         std::to_string(position));
            next_case(platform, [position](pacsim::Controller &c) { c.board.rotary = position; });
            EXPECT_EQ(plat3_plat5_rotary(), position);
            expect_iopl_first();
            EXPECT_EQ(sim().port_writes(), (Writes{{0x9C, 0x00}}));
            ASSERT_EQ(sim().ports.size(), 3u);
            EXPECT_EQ(sim().ports[2].kind, PortEntry::in);
            EXPECT_EQ(sim().ports[2].port, 0x7Cu);
        }
    }
}

TEST_F(PortIo, RotarySwitchTakesItsFourInvertedPins)
{
    // Port 0x7C byte -> position: bits 2, 3, 7, 6 low give bits 0, 1, 2, 3.
    const std::pair<unsigned char, unsigned char> cases[] = {
        {0xFF, 0}, {0x00, 15}, {0xBF, 8},  {0x7F, 4}, {0xF3, 3},
        {0xFB, 1}, {0xF7, 2},  {0x33, 15}, {0xCC, 0},
    };
    board(3);
    // Bits 0, 1, 4 and 5 are ignored: 0x33 has all four switch pins low and gives 15, 0xCC has
    // them all high and gives 0, and 0xBF, with only bit 6 low, gives 8.
    for (const auto &[byte, position] : cases) {
        SCOPED_TRACE("port 0x7C reads " + std::to_string(byte));
        scripted_port = 0x7C;
        scripted_value = byte;
        ReplacedOps scripted(scripted_in);
        EXPECT_EQ(plat3_plat5_rotary(), position);
    }
}

struct WatchdogCase {
    unsigned ms;
    unsigned count; // 24 bits of 30.5 us ticks
};

TEST_F(PortIo, WatchdogWritesItsCountThenStartsAndSyncs)
{
    const WatchdogCase cases[] = {
        {1000, 0x8012}, {5000, 0x2805E}, {510999, 0xFFA591}, {1, 32}, {0, 0},
    };
    for (const WatchdogCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.ms) + " ms");
        next_case(3);
        plat3_wdt(c.ms);
        expect_iopl_first();
        // The count goes out low byte first to 0xAA, 0xAB and 0xAC. Before it, 0xD0 is written to
        // 0xA9; after it, 0x40 is written to 0xA8, and exactly one sync follows.
        EXPECT_EQ(sim().port_writes(), (Writes{{0xA9, 0xD0},
                                               {0xAA, c.count & 0xFF},
                                               {0xAB, (c.count >> 8) & 0xFF},
                                               {0xAC, (c.count >> 16) & 0xFF},
                                               {0xA8, 0x40}}));
        EXPECT_EQ(sim().syncs, 1);
        // The board's watchdog runs for the count's ticks (0 ticks: not at all).
        const auto &wdt = controller.ports().watchdog();
        if (c.count) {
            EXPECT_EQ(wdt.state(), pacsim::Countdown::State::running);
            // The model's period is the count times 30.5 us, truncated: 999,973 us for 0x8012,
            // slightly under the milliseconds asked for.
            EXPECT_EQ(wdt.period_us(), static_cast<int64_t>(c.count * 30.5));
        } else {
            EXPECT_EQ(wdt.state(), pacsim::Countdown::State::stopped);
        }
    }
}

TEST_F(PortIo, WatchdogCountTakesTheProductAsThirtyTwoBits)
{
    // 4294968 ms * 1000 wraps to 704; 704 / 30.5 is 23.
    board(5);
    plat3_wdt(4294968);
    EXPECT_EQ(sim().port_writes()[1], std::make_pair(0xAAu, 23u));
    // A zero second byte shows the count came from the wrapped 704 and not from the full product.
    EXPECT_EQ(sim().port_writes()[2], std::make_pair(0xABu, 0u));
}

TEST_F(PortIo, WatchdogReloadAndStop)
{
    board(3);
    plat3_wdt(2000);
    // This is 1.5 s into the 2 s period, so a reload that restarts the countdown leaves clearly
    // more than the 0.5 s that would otherwise remain.
    sim().clock.advance(1'500'000);
    sim().clear();
    plat3_wdt_rlod();
    expect_iopl_first();
    EXPECT_EQ(sim().port_writes(), (Writes{{0xAE, 0x02}}));
    EXPECT_EQ(controller.ports().watchdog().left_us(sim().clock.now_us()),
              controller.ports().watchdog().period_us());
    sim().clear();
    plat3_wdt_dis();
    expect_iopl_first();
    EXPECT_EQ(sim().port_writes(), (Writes{{0xA8, 0x00}}));
    EXPECT_EQ(controller.ports().watchdog().state(), pacsim::Countdown::State::stopped);
    // Neither reload nor stop issues a sync, unlike starting.
    EXPECT_EQ(sim().syncs, 0);
}

// plat3_battery writes 0x02 to 0x97, reads 0xB9 and returns only bit 5 of that byte: 0x20 means
// the battery is good and 0 that it is low, whatever the other bits read.
TEST_F(PortIo, BatteryIsBitFiveOnly)
{
    for (bool low : {false, true}) {
        SCOPED_TRACE(low ? "battery low" : "battery good");
        next_case(5, [low](pacsim::Controller &c) { c.board.battery_low = low; });
        EXPECT_EQ(plat3_battery(), low ? 0 : 0x20);
        expect_iopl_first();
        EXPECT_EQ(sim().port_writes(), (Writes{{0x97, 0x02}}));
        ASSERT_EQ(sim().ports.size(), 3u);
        EXPECT_EQ(sim().ports[2].port, 0xB9u);
    }
    for (const auto &[byte, result] : {std::pair<unsigned char, unsigned char>{0xFF, 0x20},
                                       {0xDF, 0x00},
                                       {0x20, 0x20},
                                       {0x00, 0x00}}) {
        scripted_port = 0xB9;
        scripted_value = byte;
        ReplacedOps scripted(scripted_in);
        EXPECT_EQ(plat3_battery(), result);
    }
}

// With iopl refused, each of the nine calls tries iopl once and then gives up without any port
// access. The rotary and battery reads return 0, and the error is printed on the first refusal
// only.
TEST_F(PortIo, RefusedPrivilegeTouchesNoPortAndReportsOnce)
{
    controller.board.port_privilege = false;
    controller.board.rotary = 9;
    board(3);
    testing::internal::CaptureStderr();
    EXPECT_EQ(plat3_plat5_rotary(), 0);
    plat3_led(7);
    plat5_led(7);
    plat3_led_single(0, 1);
    plat5_led_single(0, 1);
    plat3_wdt(1000);
    plat3_wdt_rlod();
    plat3_wdt_dis();
    EXPECT_EQ(plat3_battery(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "iopl: Operation not permitted\n");
    // Nine entries, one iopl attempt per call: the refusal is not remembered between calls, only
    // its report is.
    ASSERT_EQ(sim().ports.size(), 9u);
    for (const PortEntry &e : sim().ports)
        EXPECT_EQ(e.kind, PortEntry::iopl);
    EXPECT_EQ(sim().syncs, 0);
    EXPECT_EQ(controller.ports().watchdog().state(), pacsim::Countdown::State::stopped);

    // A new process reports it again.
    slotio::reset_process_state();
    testing::internal::CaptureStderr();
    plat3_wdt_rlod();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "iopl: Operation not permitted\n");
}

} // namespace
