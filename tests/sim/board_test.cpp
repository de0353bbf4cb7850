// The board's models: which board a CPU text makes, the R3600 boards' GPIO
// banks and port watchdog, the controller device's refusals, the E38
// board's Linux watchdog device and its backplane register 101.
#include "sim/model/backplane_device.h"
#include "sim/model/board.h"
#include "sim/model/controller.h"
#include "sim/model/controller_device.h"
#include "support/files.h"

#include "slotio.h"

#include <array>
#include <cerrno>
#include <gtest/gtest.h>
#include <linux/watchdog.h>
#include <string>
#include <vector>

using namespace pacsim;
using slotio_test::examples;
using slotio_test::read_file;

namespace {

// One PCI listing line with device id e159. The cases below show that the R3600 CPU text makes
// platform 3 with this line and platform 5 without it.
const std::vector<std::string> pci_e159 = {"01:00.0 0780: 17f3:e159 (rev 01)"};

// Each case pairs an example CPU text and a PCI list with the platform number that platform_of
// gives. The 6035 line still leaves R3600 at 5, so among these cases only the e159 line turns it
// into 3. A board with no CPU text gives 100.
TEST(BoardPlatform, TheExampleCpuTextsMakeTheirBoards)
{
    struct Case {
        const char *cpuinfo;
        std::vector<std::string> pci;
        int platform;
    };
    const Case cases[] = {
        {"cpuinfo/geode.txt", {}, 1},
        {"cpuinfo/z520.txt", {}, 2},
        {"cpuinfo/r3600.txt", pci_e159, 3},
        {"cpuinfo/e38.txt", {}, 4},
        {"cpuinfo/r3600.txt", {}, 5},
        {"cpuinfo/r3600.txt", {"00:07.0 0601: 17f3:6035"}, 5},
        {nullptr, {}, 100},
    };
    // A fresh Board for each case, so no CPU text or PCI list carries over from the case before.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cpuinfo ? c.cpuinfo : "no CPU text");
        Board board;
        if (c.cpuinfo) {
            board.cpuinfo = read_file(examples(c.cpuinfo));
            // Stops the case if the example file could not be read, so a missing file cannot pass
            // as the no-text case.
            ASSERT_FALSE(board.cpuinfo.empty());
        }
        board.pci = c.pci;
        EXPECT_EQ(platform_of(board), c.platform);
    }
}

// A controller on a board of the given CPU text, on a virtual clock, with
// the notes its models make.
class BoardTest : public ::testing::Test {
  protected:
    // Sets both fields on every call, so the empty default PCI list clears one left by an earlier
    // use in the same test.
    void use(const char *cpuinfo, const std::vector<std::string> &pci = {})
    {
        c.board.cpuinfo = read_file(examples(cpuinfo));
        c.board.pci = pci;
    }
    // The virtual clock is set before any test step, so every countdown started later runs on it.
    // Each note is stored as "slot: text"; the board's own ports note under slot -1 and the slot 0
    // device under 0.
    void SetUp() override
    {
        c.set_clock(clock);
        c.log = [this](int slot, const std::string &text) {
            notes.push_back(std::to_string(slot) + ": " + text);
        };
    }
    // Undoes the set_clock from SetUp.
    void TearDown() override { c.use_real_clock(); }

    // A request on slot 0: 0 or an errno value; `words` answered in place.
    int request(uint32_t code, uint32_t value, uint32_t reg = 0, uint32_t sel = 0)
    {
        // Zeroes all eight words first, so nothing from the previous request is still in the words
        // this one sends.
        words = {};
        words[word_value] = value;
        words[word_reg] = reg;
        words[word_wdt_sel] = sel;
        // The same array comes back with the answer, which is why tests read words[word_value]
        // after a get request.
        return c.request(0, code, words);
    }
    // A reference dynamic_cast throws std::bad_cast if the device in slot 0 is of another type.
    ControllerDevice &slot0() { return dynamic_cast<ControllerDevice &>(c.device(0)); }
    // Slot 9 holds the backplane device; the cast throws if it does not.
    BackplaneDevice &backplane() { return dynamic_cast<BackplaneDevice &>(c.device(9)); }

    // Time moves only through advance, so the expiry tests can stop one microsecond short of a
    // period.
    VirtualClock clock;
    Controller c;
    // Every model note, in the order it was made; tests compare or clear it.
    std::vector<std::string> notes;
    // The words of the last request, holding its answer once c.request returns.
    std::array<uint32_t, 8> words{};
};

// Each read takes latch bits where the direction bit is set and switch bits where it is clear. For
// example, dir 0x0F with latch 0x05 gives (0x05 & 0x0F) | (0xBB & 0xF0) = 0xB5. The direction port
// always reads back what was written.
TEST_F(BoardTest, GpioBitsReadTheLatchAsOutputsAndTheOutsideAsInputs)
{
    use("cpuinfo/r3600.txt", pci_e159);
    c.board.rotary = 9; // position bits 0 and 3: pins 2 and 6 pulled low
    BoardPorts &p = c.ports();
    struct Case {
        uint8_t dir, latch, read;
    };
    const Case cases[] = {
        {0x00, 0x00, 0xBB}, // all inputs: the switch
        {0x00, 0xFF, 0xBB}, // a latch behind inputs does not show
        {0xFF, 0x12, 0x12}, // all outputs: the latch
        {0x0F, 0x05, 0xB5}, // low half driven, high half the switch
    };
    for (const Case &k : cases) {
        p.out(k.dir, BoardPorts::rotary_dir);
        p.out(k.latch, BoardPorts::rotary_data);
        // The dir and latch values are streamed so a failing case can be told apart.
        EXPECT_EQ(p.in(BoardPorts::rotary_data), k.read) << int(k.dir) << " " << int(k.latch);
        EXPECT_EQ(p.in(BoardPorts::rotary_dir), k.dir);
    }
    // The battery sensor on bit 5 of 0xB9.
    p.out(0x02, BoardPorts::battery_dir);
    // Direction 0x02 drives only bit 1, so bit 5 is an input that shows the sensor. It reads high
    // while the battery is fine and low once battery_low is set.
    EXPECT_EQ(p.in(BoardPorts::battery_data)&0x20, 0x20);
    c.board.battery_low = true;
    EXPECT_EQ(p.in(BoardPorts::battery_data)&0x20, 0);
    // These ports decode on an R3600 board, so none of the accesses above is noted.
    EXPECT_TRUE(notes.empty());
}

// The lit mask has bit n for LED n, and only bits set in the direction byte can light one. With
// e159, bits 0, 1 and 7 light LEDs 0, 1 and 2. Without it, bit 0 lights LED 2 and bit 7 lights LED
// 1.
TEST_F(BoardTest, FrontLedsLightFromDrivenBitsByEachBoardsWiring)
{
    struct Case {
        std::vector<std::string> pci;
        uint8_t dir, latch;
        unsigned lit;
    };
    const Case cases[] = {
        {pci_e159, 0x83, 0x81, 0b101},                            // bits 0 and 7: LEDs 0 and 2
        {{}, 0x83, 0x81, 0b110},                                  // bit 0 is LED 2, bit 7 LED 1
        {pci_e159, 0x83, 0x83, 0b111}, {pci_e159, 0x00, 0x83, 0}, // not driven: dark
        {pci_e159, 0x01, 0x83, 0b001},
    };
    for (const Case &k : cases) {
        // Switches the wiring for this case on the same controller; dir and latch are then both
        // rewritten, so the previous case's values do not count.
        use("cpuinfo/r3600.txt", k.pci);
        c.ports().out(k.dir, BoardPorts::led_dir);
        c.ports().out(k.latch, BoardPorts::led_data);
        EXPECT_EQ(c.ports().lit_leds(), k.lit) << int(k.dir) << " " << int(k.latch);
    }
}

// On the E38 board, a read of an R3600 port gives 0xFF and a write changes nothing. Each access
// leaves one note under slot -1.
TEST_F(BoardTest, PortsOfOtherBoardsFloatAndEachAccessIsNoted)
{
    use("cpuinfo/e38.txt");
    EXPECT_EQ(c.ports().in(BoardPorts::rotary_data), 0xFF);
    c.ports().out(0x40, BoardPorts::wdt_control);
    EXPECT_EQ(c.ports().watchdog().state(), Countdown::State::stopped);
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "-1: port 0x7C read: no device decodes it on this board (0xFF)",
                         "-1: port 0xA8 write 0x40 ignored: no device decodes it on this board"}));
}

// The refusals follow one another in this order. A start before the configuration is 0xD0 is
// refused; a start with count 0 is refused; control 0x41 is neither start nor stop; a reload has
// nothing running. refused() counts all four, and the control port still reads 0x00.
TEST_F(BoardTest, PortWatchdogStartsOnlyAsTheHardwareAllows)
{
    use("cpuinfo/r3600.txt");
    BoardPorts &p = c.ports();
    p.out(0x40, BoardPorts::wdt_control); // no configuration yet
    p.out(0xD0, BoardPorts::wdt_config);
    p.out(0x40, BoardPorts::wdt_control); // count 0
    p.out(0x12, BoardPorts::wdt_count0);
    p.out(0x41, BoardPorts::wdt_control);
    p.out(0x02, BoardPorts::wdt_reload);
    EXPECT_EQ(p.watchdog().state(), Countdown::State::stopped);
    EXPECT_EQ(p.in(BoardPorts::wdt_control), 0x00);
    EXPECT_EQ(p.refused(), 4u);
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "-1: watchdog start refused: configuration 0x00 is not 0xD0",
                         "-1: watchdog start refused: its count is 0",
                         "-1: watchdog control 0x41 refused: 0x40 starts it, 0x00 stops it",
                         "-1: watchdog reload while it is not running: nothing to reload"}));
}

// The three count bytes are taken low to high, so 0x12, 0x80, 0x00 make 0x008012 = 32786 ticks.
TEST_F(BoardTest, PortWatchdogCountsReloadsAndRunsOutOnce)
{
    use("cpuinfo/r3600.txt", pci_e159);
    BoardPorts &p = c.ports();
    // 1000 ms: 32786 ticks of 30.5 us, 999973 us.
    for (auto [value, port] : {std::pair<uint8_t, uint16_t>{0xD0, BoardPorts::wdt_config},
                               {0x12, BoardPorts::wdt_count0},
                               {0x80, BoardPorts::wdt_count1},
                               {0x00, BoardPorts::wdt_count2},
                               {0x40, BoardPorts::wdt_control}})
        p.out(value, port);
    EXPECT_EQ(p.watchdog().period_us(), 999973);
    EXPECT_EQ(p.in(BoardPorts::wdt_control), 0x40);
    // One microsecond short of the period, so it has not run out yet.
    clock.advance(999972);
    EXPECT_FALSE(p.watchdog_run_out());
    // Refused and noted, and it does not restart the count. The valid reload on the next line
    // does, so the following 999972 us still leave it one microsecond short.
    p.out(0x03, BoardPorts::wdt_reload); // not the reload byte
    p.out(0x02, BoardPorts::wdt_reload);
    clock.advance(999972);
    EXPECT_TRUE(c.run_out_watchdogs().empty());
    // Exactly 999973 us after the reload, so it runs out now. It is reported once; the second look
    // is empty.
    clock.advance(1);
    EXPECT_EQ(c.run_out_watchdogs(),
              (std::vector<std::string>{"system watchdog (ports 0xA8-0xAE) ran out after 1000 ms: "
                                        "the controller would reset now"}));
    EXPECT_TRUE(c.run_out_watchdogs().empty());
    EXPECT_EQ(p.watchdog().state(), Countdown::State::expired);
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "-1: watchdog reload 0x03 refused: the reload byte is 0x02"}));

    // Started again and stopped: it never runs out.
    p.out(0x40, BoardPorts::wdt_control);
    p.out(0x00, BoardPorts::wdt_control);
    clock.advance(10'000'000);
    EXPECT_FALSE(c.watchdog_running());
    EXPECT_TRUE(c.run_out_watchdogs().empty());
}

// Each refused request returns EINVAL and makes one note under slot 0. Geode takes LED register 84
// only. E38 takes ATOM LEDs 0 and 1 with states 0 and 1. Z520 takes a non-zero watchdog time with
// selector 0. R3600 LEDs and the E38 system watchdog are refused outright.
TEST_F(BoardTest, ControllerDeviceRefusesWhatTheBoardDoesNotRouteThroughIt)
{
    struct Case {
        const char *cpuinfo;
        uint32_t code, value, reg, sel;
        int error;
        const char *note; // nullptr: none
    };
    const Case cases[] = {
        {"cpuinfo/r3600.txt", SLOT_SET_LED, 3, 84, 0, EINVAL,
         "front LED request refused: this board's LEDs are not behind the slot driver"},
        {"cpuinfo/geode.txt", SLOT_SET_LED, 3, 85, 0, EINVAL,
         "front LED request refused: register 85 is not the LED register 84"},
        {"cpuinfo/geode.txt", SLOT_SET_LED, 3, 84, 0, 0, nullptr},
        {"cpuinfo/e38.txt", SLOT_SET_ATOM_LED, 1, 2, 0, EINVAL,
         "ATOM LED request refused: LED 2, state 1 (LEDs 0 and 1, states 0 and 1)"},
        {"cpuinfo/e38.txt", SLOT_SET_ATOM_LED, 2, 1, 0, EINVAL,
         "ATOM LED request refused: LED 1, state 2 (LEDs 0 and 1, states 0 and 1)"},
        {"cpuinfo/e38.txt", SLOT_SET_ATOM_LED, 1, 1, 0, 0, nullptr},
        {"cpuinfo/e38.txt", SLOT_WDT_ENABLE, 5000, 0, 0, EINVAL,
         "system watchdog request refused: this board's system watchdog is not behind the slot "
         "driver"},
        {"cpuinfo/z520.txt", SLOT_WDT_ENABLE, 0, 0, 0, EINVAL,
         "system watchdog refused: a time of 0 ms"},
        {"cpuinfo/z520.txt", SLOT_WDT_ENABLE, 5000, 0, 0x1234, EINVAL,
         "watchdog request refused: selector 0x1234 (0 system, 0xd80a second)"},
        {"cpuinfo/z520.txt", SLOT_WDT_ENABLE, 5000, 0, 0, 0, nullptr},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.note ? k.note : k.cpuinfo);
        // The same controller, and so the same slot 0 device, serves every case; use only changes
        // the board it reads.
        use(k.cpuinfo);
        // Clears the previous case's note, so only this request's note is compared.
        notes.clear();
        EXPECT_EQ(request(k.code, k.value, k.reg, k.sel), k.error);
        EXPECT_EQ(notes, k.note ? std::vector<std::string>{std::string("0: ") + k.note}
                                : std::vector<std::string>{});
    }
    // The device keeps the last accepted states from the loop above.
    EXPECT_EQ(slot0().front_leds(), 2u); // pattern 3 with LED 0's line inverted
    // The last accepted ATOM request set LED 1 to state 1, which is bit 1: a mask of 2.
    EXPECT_EQ(slot0().atom_leds(), 2u);
}

TEST_F(BoardTest, SlotWatchdogsRunOutIntoTheEventWord)
{
    use("cpuinfo/r3600.txt", pci_e159); // the second watchdog ticks every 2 ms here
    // A value of 500 at 2 ms per tick gives the 1,000,000 us period checked next.
    ASSERT_EQ(request(SLOT_WDT_ENABLE, 500, 0, ControllerDevice::second_watchdog_sel), 0);
    EXPECT_EQ(slot0().second_watchdog().period_us(), 1'000'000);
    // One microsecond before the period ends, the event word is still 0.
    clock.advance(999'999);
    ASSERT_EQ(request(SLOT_WDT_GET_EVENT, 0), 0);
    EXPECT_EQ(words[word_value], 0u);
    clock.advance(1);
    ASSERT_EQ(request(SLOT_WDT_GET_EVENT, 0), 0);
    // At exactly the period, the second watchdog's event bit, 2, is set.
    EXPECT_EQ(words[word_value], 2u);
    // The program saw it first; pacsim's look still tells it, once.
    EXPECT_EQ(
        c.run_out_watchdogs(),
        (std::vector<std::string>{
            "second watchdog (slot 0) ran out after 1000 ms: the controller would reset now"}));
    // Reading the event word did not use up the report, and the report itself is given only once.
    EXPECT_TRUE(c.run_out_watchdogs().empty());
    // Clearing with value 2 removes that bit, so the next get reads 0.
    ASSERT_EQ(request(SLOT_WDT_CLEAR_EVENT, 2), 0);
    ASSERT_EQ(request(SLOT_WDT_GET_EVENT, 0), 0);
    EXPECT_EQ(words[word_value], 0u);
}

// open succeeds only on the E38 text with both the module and the device present. Any other case
// gives ENOENT.
TEST_F(BoardTest, LinuxWatchdogExistsOnlyOnTheE38BoardWithItsDriver)
{
    struct Case {
        const char *cpuinfo;
        bool module, device;
        int error;
    };
    const Case cases[] = {{"cpuinfo/e38.txt", true, true, 0},
                          {"cpuinfo/e38.txt", false, true, ENOENT},
                          {"cpuinfo/e38.txt", true, false, ENOENT},
                          {"cpuinfo/r3600.txt", true, true, ENOENT}};
    for (const Case &k : cases) {
        use(k.cpuinfo);
        c.board.watchdog_module = k.module;
        c.board.watchdog_device = k.device;
        EXPECT_EQ(c.linux_watchdog().open(), k.error) << k.cpuinfo << k.module << k.device;
        // Writing "V" before close makes a magic close, so no countdown from one case keeps
        // running into the next. This happens even after a refused open.
        c.linux_watchdog().write("V", 1);
        c.linux_watchdog().close();
    }
}

// Only one opener is allowed, and a second open gives EBUSY. Timeouts from 4 to 1023 s are taken,
// while 3, 1024, -1 and 0 give EINVAL.
TEST_F(BoardTest, LinuxWatchdogHasOneOpenerAndTakesTimeoutsOf4To1023Seconds)
{
    use("cpuinfo/e38.txt");
    LinuxWatchdog &wd = c.linux_watchdog();
    ASSERT_EQ(wd.open(), 0);
    EXPECT_EQ(wd.open(), EBUSY);
    EXPECT_EQ(wd.countdown().period_us(), int64_t{LinuxWatchdog::default_timeout_s} * 1'000'000);
    for (const auto &[seconds, error] :
         {std::pair{3, EINVAL}, {4, 0}, {1023, 0}, {1024, EINVAL}, {-1, EINVAL}, {0, EINVAL}}) {
        int arg = seconds;
        EXPECT_EQ(wd.ioctl(WDIOC_SETTIMEOUT, &arg), error) << seconds;
    }
    int timeout = 0;
    EXPECT_EQ(wd.ioctl(WDIOC_GETTIMEOUT, &timeout), 0);
    EXPECT_EQ(timeout, 1023); // the last one taken
    // A null argument gives EFAULT and is not counted by refused(), which is why the total below
    // is 6.
    EXPECT_EQ(wd.ioctl(WDIOC_SETTIMEOUT, nullptr), EFAULT);
    EXPECT_EQ(wd.ioctl(0x1234, nullptr), ENOTTY);
    EXPECT_EQ(wd.refused(), 6u); // the second open, four timeouts, the unknown request
}

// Only a close whose last write held "V" stops the countdown. A plain close leaves it running and
// makes one note.
TEST_F(BoardTest, LinuxWatchdogStopsOnlyOnAMagicClose)
{
    use("cpuinfo/e38.txt");
    LinuxWatchdog &wd = c.linux_watchdog();
    int four = 4;
    // "V" then more: the last write has no "V", so the close is plain.
    ASSERT_EQ(wd.open(), 0);
    ASSERT_EQ(wd.ioctl(WDIOC_SETTIMEOUT, &four), 0);
    wd.write("V", 1);
    wd.write("x", 1);
    wd.close();
    EXPECT_FALSE(wd.is_open());
    EXPECT_EQ(wd.countdown().state(), Countdown::State::running);
    // 3,999,999 us after the timeout was set, which is still under 4 s.
    clock.advance(3'999'999);
    EXPECT_FALSE(wd.run_out());
    ASSERT_EQ(wd.open(), 0); // opening again starts it afresh
    // After the reopen, the keepalive restarts the 4 s count, so the run-out comes exactly
    // 4,000,000 us after it.
    clock.advance(3'999'999);
    EXPECT_EQ(wd.ioctl(WDIOC_KEEPALIVE, nullptr), 0);
    clock.advance(3'999'999);
    EXPECT_TRUE(c.run_out_watchdogs().empty());
    clock.advance(1);
    EXPECT_EQ(c.run_out_watchdogs(),
              (std::vector<std::string>{
                  "/dev/watchdog ran out after 4 s: the controller would reset now"}));
    // Opened afresh and closed with the magic "V": stopped for good.
    wd.close();
    ASSERT_EQ(wd.open(), 0);
    wd.write("V", 1);
    wd.close();
    // A magic close after a fresh open leaves it stopped; 100 s later nothing has run out.
    EXPECT_EQ(wd.countdown().state(), Countdown::State::stopped);
    clock.advance(100'000'000);
    EXPECT_TRUE(c.run_out_watchdogs().empty());
    EXPECT_EQ(notes, (std::vector<std::string>{"-1: /dev/watchdog closed without the magic \"V\": "
                                               "the watchdog keeps running"}));
}

// The switch value appears inverted in bits 0 to 3 of the register. Rotary 5 is 0101, inverted to
// 1010, and with the upper bits 0x70 that reads 0x7A.
TEST_F(BoardTest, E38Register101ReadsTheSwitchAndTakesTheLeds)
{
    use("cpuinfo/e38.txt");
    c.board.rotary = 5;
    BackplaneDevice &b = backplane();
    b.set(BackplaneDevice::e38_reg, 0x70);
    EXPECT_EQ(b.read(BackplaneDevice::e38_reg), 0x7Au); // 5 inverted in bits 0-3
    // The lit LEDs are the low three bits of the written value, inverted. For example, 2 gives ~2
    // & 7 = 5, and 0xFE gives 1.
    for (const auto &[written, lit] : {std::pair{2u, 5u}, {7u, 0u}, {0u, 7u}, {0xFEu, 1u}}) {
        b.write(BackplaneDevice::e38_reg, written);
        EXPECT_EQ(b.e38_leds(), lit) << written;
        EXPECT_EQ(b.read(BackplaneDevice::e38_reg), 0x7Au); // the write changes no read
    }
    c.board.rotary = 15;
    // Rotary 15 inverts to 0, leaving only the stored 0x70.
    EXPECT_EQ(b.read(BackplaneDevice::e38_reg), 0x70u);
    // Register 14: bit 5 is the battery.
    b.set(BackplaneDevice::status_reg, 0xC3);
    // Bit 5 shows the battery: it reads high (0xE3) while the battery is fine and clear once
    // battery_low is set.
    EXPECT_EQ(b.read(BackplaneDevice::status_reg), 0xE3u);
    c.board.battery_low = true;
    EXPECT_EQ(b.read(BackplaneDevice::status_reg), 0xC3u);
    // What a value from outside may set.
    EXPECT_EQ(b.unsettable_bits(BackplaneDevice::e38_reg, 0x70), "");
    // Bit 0 of register 101 comes from the switch on E38, so a value setting it is reported.
    EXPECT_NE(b.unsettable_bits(BackplaneDevice::e38_reg, 0x71), "");
    EXPECT_EQ(b.unsettable_bits(BackplaneDevice::status_reg, 0xDF), "");
    // Bit 5 of the status register comes from the battery, so it cannot be set from outside.
    EXPECT_NE(b.unsettable_bits(BackplaneDevice::status_reg, 0x20), "");
    // b stays the same device. On Geode, register 101 takes any value and reads back what was
    // stored, without the switch.
    use("cpuinfo/geode.txt");
    EXPECT_EQ(b.unsettable_bits(BackplaneDevice::e38_reg, 0xFF), "");
    EXPECT_EQ(b.read(BackplaneDevice::e38_reg), 0x70u); // stored as it was set
}

TEST_F(BoardTest, TickCounterCountsAtTheBoardsRateForYears)
{
    use("cpuinfo/e38.txt");
    BackplaneDevice &b = backplane();
    const auto ticks = [&] {
        uint32_t t = 0;
        for (uint32_t i = 0; i < 4; ++i)
            t |= (b.read(BackplaneDevice::tick_reg + i) & 0xff) << (8 * i);
        return t;
    };
    for (const uint32_t rate : {1u, 1000u, 1'000'000u}) {
        c.board.tick_rate_hz = rate;
        const uint64_t now = static_cast<uint64_t>(clock.now_us());
        // Whole seconds and the leftover microseconds are scaled apart, so now × rate never
        // overflows 64 bits. After ten years at 1 MHz, now × rate would pass 3×10^20.
        const uint64_t expected = now / 1'000'000 * rate + now % 1'000'000 * rate / 1'000'000;
        EXPECT_EQ(ticks(), static_cast<uint32_t>(expected)) << rate;
    }
    // Ten years on at 1 MHz: one tick a microsecond, still.
    c.board.tick_rate_hz = 1'000'000;
    clock.advance(int64_t{10} * 365 * 24 * 3600 * 1'000'000);
    const uint32_t before = ticks();
    clock.advance(1234);
    // The count wraps at 32 bits, but an unsigned difference still gives the 1234 ticks.
    EXPECT_EQ(ticks() - before, 1234u);
    // At 1 MHz the count is the low 32 bits of now_us.
    EXPECT_EQ(ticks(), static_cast<uint32_t>(clock.now_us()));
}

} // namespace
