// The slot test fixture (4045) and the backplane's timer, pin drives and
// tick counter, through slot requests on a virtual clock.
#include "sim/kinds/test_fixture/test_fixture_module.h"
#include "sim/model/backplane_device.h"
#include "sim/model/controller.h"
#include "sim/model/modules.h"
#include "slotio.h"
#include "support/model_registers.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

using pacsim::BackplaneDevice;
using pacsim::TestFixture;
using slotio_test::model_read;
using slotio_test::model_write;

constexpr int backplane = 9, interrupt_device = 10;

class FixtureTest : public ::testing::Test {
  protected:
    pacsim::Controller controller;
    pacsim::VirtualClock clock;
    std::vector<std::pair<int, int>> sent; // (pid, signo) of every signal that left
    bool pending = false;                  // what the pending check answers
    bool alive = true;                     // whether the registered process still exists

    void SetUp() override
    {
        controller.set_clock(clock);
        for (int slot = 1; slot <= 8; ++slot)
            controller.install(slot, pacsim::make_module(0x40));
        controller.send_signal = [this](int pid, int signo) {
            if (!alive)
                return false;
            sent.emplace_back(pid, signo);
            return true;
        };
        controller.signal_pending = [this](int, int) { return pending; };
    }

    TestFixture &fixture(int slot) { return dynamic_cast<TestFixture &>(controller.device(slot)); }
    BackplaneDevice &bp() { return dynamic_cast<BackplaneDevice &>(controller.device(backplane)); }
    uint8_t read(int slot, uint32_t reg) { return model_read(controller, slot, reg); }
    void write(int slot, uint32_t reg, uint8_t value) { model_write(controller, slot, reg, value); }
    void register_for(int slot, int pid)
    {
        uint32_t words[8] = {SIGALRM, static_cast<uint32_t>(pid), 0, 0, 1, 0, 1, 0};
        ASSERT_EQ(controller.request(slot, SLOT_SET_SIGNAL, words), 0);
    }
    void timer_setup(uint8_t r16, uint8_t r17, uint8_t r18, uint8_t r19)
    {
        write(backplane, 16, r16);
        write(backplane, 17, r17);
        write(backplane, 18, r18);
        write(backplane, 19, r19);
    }
    // The timer's periodic interrupt as tick_irq_test starts it.
    void start_interrupts()
    {
        for (uint32_t reg : {17u, 19u, 16u, 18u})
            write(backplane, reg, 12);
    }
    // Runs the timer for `ms` milliseconds of the virtual clock, a step of
    // 100 µs at a time, as pacsim's loop would.
    void run_ms(int ms)
    {
        for (int i = 0; i < ms * 10; ++i) {
            clock.advance(100);
            controller.run_timer();
        }
    }
    uint16_t read16(int slot, uint32_t reg)
    {
        uint32_t words[8] = {};
        words[pacsim::word_reg] = reg;
        EXPECT_EQ(controller.request(slot, SLOT_READ_REG16, words), 0);
        return static_cast<uint16_t>(words[pacsim::word_value]);
    }
    void write16(int slot, uint32_t reg, uint16_t value)
    {
        uint32_t words[8] = {};
        words[pacsim::word_reg] = reg;
        words[pacsim::word_value] = value;
        EXPECT_EQ(controller.request(slot, SLOT_WRITE_REG16, words), 0);
    }
};

TEST_F(FixtureTest, AnswersItsIdAndShowsReleasedPinsAtPowerUp)
{
    EXPECT_EQ(read(3, 0), 0x40);
    EXPECT_EQ(read(3, 1), 0x02); // reset pair released, start pins low, no wave
}

// Each backplane drive, and what register 1 of every fixture shows after it.
struct PinCase {
    uint32_t reg;
    uint8_t value;
    uint8_t pins;
    TestFixture::Pin idle; // a fixture whose this pin never follows
    uint8_t idle_pins;     // what that fixture shows
};

TEST_F(FixtureTest, PinsFollowTheBackplaneDrivesUnlessOneStaysIdle)
{
    using Pin = TestFixture::Pin;
    const PinCase cases[] = {
        {27, 0xFF, 0x01, Pin::reset, 0x02}, {27, 0x00, 0x02, Pin::reset, 0x02},
        {0, 1, 0x0A, Pin::start1, 0x02},    {0, 0, 0x02, Pin::start1, 0x02},
        {0, 2, 0x12, Pin::start2, 0x02},    {0, 0, 0x02, Pin::start2, 0x02},
        {0, 2, 0x12, Pin::start1, 0x12}, // the other start pin still follows
    };
    for (const PinCase &c : cases) {
        SCOPED_TRACE("register " + std::to_string(c.reg) + " = " + std::to_string(c.value));
        fixture(6).set_faults({.idle_pin = c.idle});
        write(backplane, c.reg, c.value);
        for (int slot = 1; slot <= 8; ++slot)
            EXPECT_EQ(read(slot, 1), slot == 6 ? c.idle_pins : c.pins) << "slot " << slot;
    }
    // Register 0 written drives the pins; it still reads as the backplane ID.
    controller.device(backplane).set(0, 0x5A);
    write(backplane, 0, 1);
    EXPECT_EQ(read(backplane, 0), 0x5A);
    EXPECT_EQ(read(2, 1) & 0x08, 0x08);
}

TEST_F(FixtureTest, BackplaneRefusesDrivesItHasNoMeaningFor)
{
    write(backplane, 27, 0xFF);
    write(backplane, 27, 0x0F); // neither assert nor release
    write(backplane, 0, 4);     // no third start pin
    write(backplane, 33, 1);    // read only
    EXPECT_EQ(read(2, 1), 0x01);
    EXPECT_EQ(bp().refused(), 3u);
}

TEST_F(FixtureTest, DataBusKeepsEveryByteAndComplementsIt)
{
    for (int v = 0; v <= 0xFF; ++v) {
        write(4, 0x555, static_cast<uint8_t>(v));
        ASSERT_EQ(read(4, 0x555), v);
        ASSERT_EQ(read(4, 0x2AA), static_cast<uint8_t>(~v));
    }
    fixture(4).set_faults({.no_complement = true});
    write(4, 0x555, 0x55);
    EXPECT_EQ(read(4, 0x2AA), 0x55);
    EXPECT_EQ(read(5, 0x555), 0x00); // each fixture has its own register
}

TEST_F(FixtureTest, SixteenBitRegisterReadsBackTheWordLastWritten)
{
    write(2, 1, 0x80);
    for (uint16_t v : {0x1234, 0x4321, 0x5A5A, 0xA5A5, 0x5AA5, 0xFFFF, 0x0000}) {
        write16(2, 2, v);
        EXPECT_EQ(read16(2, 2), v);
    }
}

TEST_F(FixtureTest, RefusesWhatTheFixtureDoesNotHave)
{
    write(2, 0x555, 0x33);
    write(2, 7, 1);        // no register 7
    write(2, 1, 0x01);     // bit 0 of register 1 drives nothing
    write(2, 0x2AA, 0x11); // the complement is read only
    write16(2, 4, 0x1234);
    EXPECT_EQ(read(2, 9), 0);
    EXPECT_EQ(read16(2, 0x555), 0);
    EXPECT_EQ(fixture(2).counters().refused, 6u);
    EXPECT_EQ(read(2, 0x555), 0x33); // nothing refused reached the pattern
    EXPECT_EQ(read(2, 1), 0x02);
}

TEST_F(FixtureTest, TimerPinIsASquareWaveOnlyWhileTheWaveIsSetUp)
{
    clock.advance(123);
    EXPECT_EQ(read(2, 1) & 0x20, 0);
    timer_setup(7, 0, 5, 0);
    const int64_t half = BackplaneDevice::wave_half_us;
    std::vector<int> levels;
    for (int i = 0; i < 8; ++i) {
        levels.push_back(read(2, 1) & 0x20);
        EXPECT_EQ(read(8, 1) & 0x20, levels.back()); // one wave for every slot
        EXPECT_EQ(read(2, 4), i);                    // level changes so far
        clock.advance(half);
    }
    EXPECT_EQ(levels, (std::vector<int>{0, 0x20, 0, 0x20, 0, 0x20, 0, 0x20}));
    write(backplane, 18, 6); // the set-up no longer holds
    clock.advance(half);
    EXPECT_EQ(read(2, 1) & 0x20, 0);
    clock.advance(half);
    EXPECT_EQ(read(2, 1) & 0x20, 0);
}

TEST_F(FixtureTest, StuckTimerPinIgnoresTheWave)
{
    using Stuck = TestFixture::Stuck;
    for (const auto &[stuck, level] : {std::pair{Stuck::low, 0}, std::pair{Stuck::high, 0x20}}) {
        fixture(3).set_faults({.timer = stuck});
        timer_setup(7, 0, 5, 0);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(read(3, 1) & 0x20, level);
            clock.advance(BackplaneDevice::wave_half_us);
        }
        timer_setup(0, 0, 0, 0);
        EXPECT_EQ(read(3, 1) & 0x20, level);
    }
}

TEST_F(FixtureTest, EachRisingEdgeOfTheInterruptLineSignalsTheRegisteredProcess)
{
    register_for(4, 4242);
    for (int i = 0; i < 10; ++i) {
        write(4, 1, 2);
        EXPECT_EQ(read(backplane, 9), 0x08); // slot 4's line is high
        write(4, 1, 0);
        EXPECT_EQ(read(backplane, 9), 0x00);
    }
    write(4, 1, 2);
    write(4, 1, 2); // no new edge while the line stays high
    write(4, 1, 0);
    EXPECT_EQ(sent, (std::vector<std::pair<int, int>>(11, {4242, SIGALRM})));
    EXPECT_EQ(fixture(4).counters().pulses, 11u);
    EXPECT_EQ(fixture(4).counters().raised, 11u);

    write(5, 1, 2); // nobody registered on slot 5
    EXPECT_EQ(sent.size(), 11u);
    EXPECT_EQ(fixture(5).counters().raised, 0u);
}

TEST_F(FixtureTest, DroppedPulseFiresNothingAndTheOthersStillDo)
{
    fixture(5).set_faults({.drop_pulse = 4});
    register_for(5, 77);
    for (int i = 0; i < 10; ++i) {
        write(5, 1, 2);
        write(5, 1, 0);
    }
    EXPECT_EQ(sent.size(), 9u);
    EXPECT_EQ(fixture(5).counters().dropped, 1u);
    EXPECT_EQ(fixture(5).counters().pulses, 10u);
}

TEST_F(FixtureTest, InterruptOfAProcessThatIsGoneDropsItsRegistration)
{
    register_for(3, 99);
    alive = false;
    write(3, 1, 2);
    write(3, 1, 0);
    alive = true;
    write(3, 1, 2);
    EXPECT_TRUE(sent.empty()); // the registration went with the process
    EXPECT_FALSE(controller.raise_interrupt(3));
}

TEST_F(FixtureTest, TriggerPinShowsInBackplaneRegister33)
{
    using Stuck = TestFixture::Stuck;
    write(3, 1, 4);
    EXPECT_EQ(read(backplane, 33), 0x04);
    write(8, 1, 4);
    EXPECT_EQ(read(backplane, 33), 0x84);
    write(3, 1, 0);
    EXPECT_EQ(read(backplane, 33), 0x80);
    write(8, 1, 0);

    fixture(2).set_faults({.trigger = Stuck::high});
    EXPECT_EQ(read(backplane, 33), 0x02); // on before anything is written
    write(2, 1, 0);
    EXPECT_EQ(read(backplane, 33), 0x02);
    fixture(2).set_faults({.trigger = Stuck::low});
    write(2, 1, 4);
    EXPECT_EQ(read(backplane, 33), 0x00);
}

TEST_F(FixtureTest, TimerInterruptsSlot10OncePerPeriodWhileAllFourRegistersHold12)
{
    register_for(interrupt_device, 555);
    for (uint32_t reg : {17u, 19u, 16u}) {
        write(backplane, reg, 12);
        run_ms(5);
        EXPECT_TRUE(sent.empty()) << "after register " << reg; // not all four yet
    }
    write(backplane, 18, 12);
    run_ms(50);
    const auto period_ms = BackplaneDevice::interrupt_period_us / 1000;
    EXPECT_EQ(sent.size(), static_cast<size_t>(50 / period_ms));
    EXPECT_EQ(sent.front(), std::make_pair(555, int{SIGALRM}));
    EXPECT_EQ(bp().interrupts_sent(), sent.size());

    write(backplane, 17, 0); // the first register to leave 12 stops it
    const size_t before = sent.size();
    run_ms(20);
    EXPECT_EQ(sent.size(), before);
    for (uint32_t reg : {19u, 16u, 18u})
        write(backplane, reg, 0);
    write(backplane, 34, 0); // accepted, nothing refused
    EXPECT_EQ(bp().refused(), 0u);
    run_ms(20);
    EXPECT_EQ(sent.size(), before);
}

TEST_F(FixtureTest, TimerSendsNoSecondSignalWhileOneIsPending)
{
    register_for(interrupt_device, 555);
    start_interrupts();
    pending = true;
    run_ms(10);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(bp().interrupts_skipped(), 10u);
    pending = false;
    run_ms(10);
    EXPECT_EQ(sent.size(), 10u);
    EXPECT_EQ(bp().interrupts_sent(), 10u); // what the model counts is what it sent
}

TEST_F(FixtureTest, TimerSignalsOnlyALiveProcessRegisteredOnSlot10)
{
    register_for(4, 31); // registered elsewhere: not for the timer
    start_interrupts();
    run_ms(5);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(bp().interrupts_unheard(), 5u);

    register_for(interrupt_device, 32);
    run_ms(3);
    alive = false;
    run_ms(3);
    alive = true;
    run_ms(3);
    EXPECT_EQ(sent, (std::vector<std::pair<int, int>>(3, {32, SIGALRM})));
}

TEST_F(FixtureTest, TimerFaultsTakeTheSetUpButLimitOrWithholdTheInterrupts)
{
    register_for(interrupt_device, 8);
    bp().set_no_interrupts(true);
    start_interrupts();
    run_ms(20);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(read(backplane, 16), 12); // the set-up was taken

    bp().set_no_interrupts(false);
    bp().set_interrupt_limit(7);
    timer_setup(0, 0, 0, 0);
    start_interrupts();
    run_ms(50);
    EXPECT_EQ(sent.size(), 7u);
    timer_setup(0, 0, 0, 0); // a new start counts afresh
    start_interrupts();
    run_ms(50);
    EXPECT_EQ(sent.size(), 14u);
}

// One sample of the tick counter as the slot bus test takes it.
uint32_t sample(pacsim::Controller &c)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i)
        v |= uint32_t{model_read(c, backplane, 20 + i)} << (8 * i);
    EXPECT_EQ(model_read(c, backplane, 32), 0);
    return v;
}

TEST_F(FixtureTest, TickCounterRunsForwardAndStepsBackOnceWhenTold)
{
    for (const uint64_t step_after : {uint64_t{0}, uint64_t{1}, uint64_t{5}, uint64_t{29}}) {
        SCOPED_TRACE(step_after);
        pacsim::Controller c;
        c.set_clock(clock);
        dynamic_cast<BackplaneDevice &>(c.device(backplane)).set_tick_step_back(step_after);
        std::vector<int> backwards;
        uint32_t last = 0;
        for (int i = 1; i <= 30; ++i) {
            const uint32_t now = sample(c);
            if (now < last)
                backwards.push_back(i);
            last = now;
            clock.advance(1000);
        }
        // The sample after the step_after-th read of register 32.
        EXPECT_EQ(backwards, step_after ? std::vector<int>{static_cast<int>(step_after) + 1}
                                        : std::vector<int>{});
    }
}

} // namespace
