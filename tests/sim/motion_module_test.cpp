// The simulated motion module on its own: frames written byte by byte
// through slot requests, on a virtual clock that only the test moves.
#include "sim/kinds/motion/motion_module.h"
#include "sim/model/controller.h"
#include "slotio.h"
#include "support/model_registers.h"
#include "support/motion_frames.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using pacsim::MotionCounters;
using pacsim::MotionModule;
using pacsim::MotionSettings;
using pacsim::Point;

// Bits of register 1, the status register.
constexpr uint8_t BUSY = 0x20, FIFO_READY = 0x40, INTP_BUSY = 0x80;
// Bits of register 2, which shows the axes in motion.
constexpr uint8_t X_MOVING = 0x40, Y_MOVING = 0x80;

using Bytes = std::vector<uint8_t>;
using Params = std::array<uint8_t, 8>;

// A frame is 28 bytes, made of two 14-byte copies. Each copy holds 00 55 AA, the code, p1 to p8, a
// check byte and the sequence number. The second copy's check byte is the complement of the
// first's.
Bytes frame(uint8_t code, const Params &p, uint8_t seq)
{
    return slotio_test::frame_bytes(code, p, seq);
}

// 16-bit sign and magnitude, high byte first.
void put16(uint8_t *at, int v)
{
    // Sign and magnitude: -5 gives 0x80 0x05, and 300 gives 0x01 0x2c.
    const int m = v < 0 ? -v : v;
    at[0] = static_cast<uint8_t>((m >> 8) | (v < 0 ? 0x80 : 0));
    at[1] = static_cast<uint8_t>(m);
}

void put32(uint8_t *at, int64_t v, bool sign_magnitude)
{
    // With sign_magnitude, a negative value is stored as its magnitude with bit 31 set, so -2
    // gives 80 00 00 02. Without it, the low 32 bits go out as they are, high byte first.
    const uint64_t m = sign_magnitude && v < 0 ? uint64_t(-v) : uint64_t(v);
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(m >> (24 - 8 * i));
    if (sign_magnitude && v < 0)
        at[0] |= 0x80;
}

Params segment_params(int dx, int dy)
{
    // Unused bytes stay zero, since the module rejects a frame whose unused parameter bytes are
    // not zero.
    Params p{};
    put16(&p[0], dx);
    put16(&p[2], dy);
    return p;
}

Params line_params(int64_t x, int64_t y)
{
    Params p{};
    // p1 to p4 hold X, and p5 to p8 hold Y.
    put32(&p[0], x, true);
    put32(&p[4], y, true);
    return p;
}

// p1 = axis byte (bit 4 negative, bits 0-1 axis), p2-p5 = pulses.
Params pulse_params(uint8_t axis_byte, uint32_t pulses)
{
    // Brace initialisation puts the axis byte in p1 and zeroes the rest; for example, 0x12 is Y
    // negative.
    Params p{axis_byte};
    put32(&p[1], pulses, false);
    return p;
}

// Each test gets a motion module in slot 4 of a controller whose clock moves only in wait(), so
// every timing below is exact to the microsecond. Log lines land in notes, prefixed with the slot.
class MotionModuleTest : public ::testing::Test {
  protected:
    static constexpr int slot = 4;
    // One segment period; the durations of moves below are counted in it.
    static constexpr int64_t period = MotionModule::default_segment_time_us;

    pacsim::Controller controller;
    pacsim::VirtualClock clock;
    MotionModule *motion = nullptr;
    std::vector<std::string> notes;
    // The last sequence number used; 0 makes the first one 1. fresh() leaves it counting on, which
    // works because numbers need only lie in 1 to 80 and may repeat.
    uint8_t seq = 0;

    void SetUp() override
    {
        controller.set_clock(clock);
        controller.log = [this](int s, const std::string &text) {
            notes.push_back("slot " + std::to_string(s) + ": " + text);
        };
        fresh();
    }

    // A new module in the slot, as after power-up.
    void fresh()
    {
        auto m = std::make_unique<MotionModule>();
        motion = m.get();
        controller.install(slot, std::move(m));
        // Messages from an earlier module must not count against this one.
        notes.clear();
    }

    uint8_t read(uint32_t reg) { return slotio_test::model_read(controller, slot, reg); }
    void write(uint32_t reg, uint8_t value)
    {
        slotio_test::model_write(controller, slot, reg, value);
    }
    // Register 1 is the FIFO's input; each byte goes as one request.
    void send(const Bytes &bytes)
    {
        for (uint8_t b : bytes)
            write(1, b);
    }
    // Sequence numbers as a program counts them: 1 to 80, then 1 again.
    uint8_t next_seq()
    {
        // 79 gives 80, 80 gives 1, and the starting 0 gives 1.
        seq = static_cast<uint8_t>(seq % 80 + 1);
        return seq;
    }
    void command(uint8_t code, const Params &p = {}) { send(frame(code, p, next_seq())); }
    void segment(int dx, int dy) { command(16, segment_params(dx, dy)); }
    void reset_fifo()
    {
        // The tests rely on two zero writes to register 2 to empty the FIFO and drop any partial
        // frame.
        write(2, 0);
        write(2, 0);
    }
    // The stop preamble: FIFO reset, then fifteen zero bytes.
    void stop_preamble()
    {
        reset_fifo();
        // Zeros straight after a FIFO reset are counted as fill, not as stray bytes.
        send(Bytes(15, 0x00));
    }
    // This is the only way time passes in these tests.
    void wait(int64_t us) { clock.advance(us); }
    MotionCounters counters() const { return motion->counters(); }
};

TEST_F(MotionModuleTest, AtRestItAnswersItsIdAndAReadyFifo)
{
    EXPECT_EQ(read(0), 14);
    EXPECT_EQ(read(1), FIFO_READY);
    EXPECT_EQ(read(2), 0);
    // The path starts with the origin as its one point.
    EXPECT_EQ(motion->position(), (Point{0, 0}));
    EXPECT_EQ(motion->path(), std::vector<Point>{Point{}});
}

struct SegmentCase {
    int dx, dy;
    uint8_t moving;
};

TEST_F(MotionModuleTest, SegmentMovesTheAxesForOnePeriod)
{
    // dx and dy reach the ±2047 limit. Every case, even the zero one, takes exactly one period.
    const SegmentCase cases[] = {
        {-5, 300, X_MOVING | Y_MOVING},
        {2047, -2047, X_MOVING | Y_MOVING},
        {0, 7, Y_MOVING},
        {-1, 0, X_MOVING},
        {0, 0, 0}, // a zero segment still takes its period
    };
    Point at{};
    uint64_t done = 0;
    for (const SegmentCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + ", " + std::to_string(c.dy));
        segment(c.dx, c.dy);
        // With the FIFO empty, the frame runs at once: INTP_BUSY is set while FIFO_READY still
        // shows.
        EXPECT_EQ(read(1), INTP_BUSY | FIFO_READY);
        EXPECT_EQ(read(2), c.moving);
        wait(period - 1);
        EXPECT_EQ(read(1), INTP_BUSY | FIFO_READY);
        // segments counts finished segments only, so it lags until the period is over.
        EXPECT_EQ(counters().segments, done);
        wait(1);
        EXPECT_EQ(read(1), FIFO_READY);
        EXPECT_EQ(read(2), 0);
        at = {at.x + c.dx, at.y + c.dy};
        EXPECT_EQ(motion->position(), at);
        EXPECT_EQ(motion->path().back(), at);
        EXPECT_EQ(counters().segments, ++done);
    }
    EXPECT_EQ(counters().accepted, std::size(cases));
    // The path holds one point per segment plus the origin.
    EXPECT_EQ(motion->path().size(), std::size(cases) + 1);
    EXPECT_EQ(counters().rejected, 0u);
    EXPECT_EQ(counters().discarded, 0u);
    EXPECT_TRUE(notes.empty());
}

struct Corruption {
    const char *what;
    std::vector<std::pair<int, uint8_t>> bytes; // frame offset, new value
    const char *reason;
};

TEST_F(MotionModuleTest, CorruptFramesAreRejectedCountedAndReported)
{
    // segment (1, 2) with sequence number 5: check byte 0x10 ^ 0x01 ^ 0x02 = 0x13
    const Bytes good = frame(16, segment_params(1, 2), 5);
    // The first copy's check byte, at offset 12, is the XOR of the code and p1 to p8.
    ASSERT_EQ(good[12], 0x13);
    // Offsets follow the 28-byte layout: code at 3 and 17, check bytes at 12 and 26, sequence
    // numbers at 13 and 27, second start at 14. Changing the code to 0x11 in both copies makes the
    // expected check 0x11 ^ 0x01 ^ 0x02 = 0x12. Offset 19 is byte 5 of the second copy, which is
    // p2.
    const Corruption cases[] = {
        {"check byte", {{12, 0x12}}, "check byte 0x12, expected 0x13"},
        {"code in both copies", {{3, 0x11}, {17, 0x11}}, "check byte 0x13, expected 0x12"},
        {"copies differ", {{19, 0x09}}, "copies differ in byte 5 (0x01, 0x09)"},
        {"second check byte not the complement",
         {{26, 0x13}},
         "second check byte 0x13, expected 0xec"},
        {"second copy without its start",
         {{15, 0x54}},
         "second copy starts 00 54 AA, not 00 55 AA"},
        {"sequence number 0", {{13, 0}, {27, 0}}, "sequence number 0 outside 1 to 80"},
        {"sequence number 81", {{13, 81}, {27, 81}}, "sequence number 81 outside 1 to 80"},
        {"sequence numbers differ", {{27, 6}}, "sequence numbers 5 and 6 differ"},
    };
    for (const Corruption &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh module for each case, so counters and notes start from zero.
        fresh();
        Bytes bad = good;
        for (auto [at, value] : c.bytes)
            bad[at] = value;
        send(bad);
        EXPECT_EQ(counters().rejected, 1u);
        EXPECT_EQ(counters().accepted, 0u);
        // Only FIFO_READY shows, because the rejected segment never started.
        EXPECT_EQ(read(1), FIFO_READY); // nothing executes
        wait(period);
        EXPECT_EQ(motion->position(), (Point{0, 0}));
        ASSERT_FALSE(notes.empty());
        EXPECT_EQ(notes.front(), std::string("slot 4: frame rejected: ") + c.reason);
    }
}

TEST_F(MotionModuleTest, ASequenceNumberMayRepeatTheLastFramesNumber)
{
    // One counter numbers a program's frames for all its cards: after 80
    // frames to other cards, this one sees the same number again.
    const Bytes f = frame(16, segment_params(10, 0), 7);
    // Both sends carry sequence number 7, and both are accepted.
    send(f);
    wait(period);
    send(f);
    wait(period);
    EXPECT_EQ(motion->position(), (Point{20, 0}));
    EXPECT_EQ(counters().accepted, 2u);
    EXPECT_EQ(counters().rejected, 0u);
    EXPECT_TRUE(notes.empty());
}

TEST_F(MotionModuleTest, AfterABadFrameTheParserHuntsOnFromItsSecondByte)
{
    // The first check byte is inverted, so this frame fails its check.
    Bytes bad = frame(16, segment_params(100, 0), next_seq());
    bad[12] ^= 0xff;
    send(bad);
    segment(0, 3);
    wait(period);
    // The good frame executes. On the way the bad frame's second copy was
    // taken for a frame start, together with the good frame's first copy,
    // and rejected as well.
    EXPECT_EQ(motion->position(), (Point{0, 3}));
    EXPECT_EQ(counters().accepted, 1u);
    EXPECT_EQ(counters().rejected, 2u);
    EXPECT_EQ(counters().segments, 1u);
}

TEST_F(MotionModuleTest, AStrayFrameStartCostsOneRejectionNotTheFrameAfterIt)
{
    // 00 55 AA and a frame: the module first takes the stray start and 25
    // bytes of the frame for a frame, rejects it, and finds the real frame
    // by hunting on from the second byte of the bad one. The 55 AA it skips
    // on the way belong to the rejected frame: no second report.
    send({0x00, 0x55, 0xaa});
    segment(-8, 8);
    wait(period);
    EXPECT_EQ(motion->position(), (Point{-8, 8}));
    EXPECT_EQ(counters().rejected, 1u);
    EXPECT_EQ(counters().accepted, 1u);
    EXPECT_EQ(counters().discarded, 0u);
    EXPECT_EQ(notes.size(), 1u);
}

TEST_F(MotionModuleTest, TheStopPreamblesZerosAreFillNotStray)
{
    stop_preamble();
    command(50);
    command(48); // as the reset call sends them
    // All 15 preamble zeros count as fill, and none as discarded.
    EXPECT_EQ(counters().fill, 15u);
    EXPECT_EQ(counters().discarded, 0u);
    EXPECT_EQ(counters().rejected, 0u);
    EXPECT_EQ(counters().accepted, 2u);
    EXPECT_TRUE(notes.empty());
    // Between frames, zeros are stray like any other byte.
    send(Bytes(3, 0x00));
    segment(1, 0);
    // The three zeros make one rejection, reported when the frame start ends their run.
    EXPECT_EQ(counters().rejected, 1u);
    EXPECT_EQ(notes,
              std::vector<std::string>{
                  "slot 4: frame rejected: 3 stray bytes before a frame start (first 0x00)"});
}

struct StrayCase {
    const char *what;
    Bytes before; // written after a first good frame
    bool reset;   // a FIFO reset between them
    std::vector<std::string> notes;
    uint64_t discarded;
};

TEST_F(MotionModuleTest, EachRunOfStrayBytesIsOneRejection)
{
    // Only zeros directly after a FIFO reset count as fill. In the third case the zeros are fill
    // and only 0x12 is stray. In the fourth, the zeros after 0x12 join its stray run. Starts that
    // break off, as in the first case, are stray too.
    const StrayCase cases[] = {
        {"junk and starts that break off",
         {0x55, 0xaa, 0x00, 0x55, 0x00, 0x07},
         false,
         {"6 stray bytes before a frame start (first 0x55)"},
         6},
        {"one byte", {0xff}, false, {"1 stray byte before a frame start (first 0xff)"}, 1},
        {"zeros after a reset, then junk",
         {0x00, 0x00, 0x00, 0x12},
         true,
         {"1 stray byte before a frame start (first 0x12)"},
         1},
        {"junk after a reset, then zeros",
         {0x12, 0x00, 0x00},
         true,
         {"3 stray bytes before a frame start (first 0x12)"},
         3},
    };
    for (const StrayCase &c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        segment(1, 1);
        wait(period);
        if (c.reset)
            reset_fifo();
        send(c.before);
        segment(4, 4);
        wait(period);
        // A run of stray bytes never costs the frame that follows it.
        EXPECT_EQ(motion->position(), (Point{5, 5})); // both frames ran
        std::vector<std::string> expected;
        for (const std::string &n : c.notes)
            expected.push_back("slot 4: frame rejected: " + n);
        EXPECT_EQ(notes, expected);
        EXPECT_EQ(counters().rejected, c.notes.size());
        // discarded counts every stray byte, while rejected counts one per run.
        EXPECT_EQ(counters().discarded, c.discarded);
        EXPECT_EQ(counters().accepted, 2u);
    }
}

TEST_F(MotionModuleTest, AStrayRunIsReportedWhenItEndsOrIsLookedAt)
{
    send({0x12, 0x34});
    EXPECT_TRUE(notes.empty()); // the run may go on
    // Calling counters() ends the pending run, so its report is there afterwards.
    EXPECT_EQ(counters().rejected, 1u);
    EXPECT_EQ(notes,
              std::vector<std::string>{
                  "slot 4: frame rejected: 2 stray bytes before a frame start (first 0x12)"});
    send({0x56});
    reset_fifo(); // ends the next run
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes.back(),
              "slot 4: frame rejected: 1 stray byte before a frame start (first 0x56)");
    EXPECT_EQ(counters().rejected, 2u);
    // Three stray bytes over both runs: 0x12, 0x34 and 0x56.
    EXPECT_EQ(counters().discarded, 3u);
}

TEST_F(MotionModuleTest, FifoFillsThenDrainsAtTheSegmentRate)
{
    // 84 bytes is exactly three 28-byte frames.
    motion->set_fifo_depth(3 * 28);
    segment(10, 0); // taken at once, executing
    // These three fill the FIFO, since the first frame left it at once.
    for (int i = 0; i < 3; ++i)
        segment(10, 0);
    EXPECT_EQ(motion->fifo_level(), 84u);
    EXPECT_EQ(read(1), INTP_BUSY); // FIFO_READY clear
    write(1, 0x00);                // one byte too many
    EXPECT_EQ(counters().overflows, 1u);
    // The overflow is counted and reported with the FIFO depth and the lost byte.
    EXPECT_EQ(notes, std::vector<std::string>{"slot 4: FIFO full (84 bytes): byte 0x00 lost"});

    wait(period - 1);
    EXPECT_EQ(read(1), INTP_BUSY);
    wait(1); // the first segment ends; the module takes the second frame
    EXPECT_EQ(read(1), INTP_BUSY | FIFO_READY);
    // One frame has left the FIFO: 84 - 28 = 56 bytes.
    EXPECT_EQ(motion->fifo_level(), 56u);
    EXPECT_EQ(motion->position(), (Point{10, 0}));
    // Two more periods take out the third and fourth frames.
    wait(2 * period);
    EXPECT_EQ(motion->fifo_level(), 0u);
    EXPECT_EQ(read(1), INTP_BUSY | FIFO_READY); // the last one runs
    wait(period);
    EXPECT_EQ(read(1), FIFO_READY);
    // Four segments of 10 each.
    EXPECT_EQ(motion->position(), (Point{40, 0}));
    EXPECT_EQ(counters().segments, 4u);
}

TEST_F(MotionModuleTest, ASenderThatWaitsForReadyLosesNothing)
{
    // Like the library: two ready polls per byte, each request 1 us.
    motion->set_fifo_depth(200);
    int64_t polls_not_ready = 0;
    Point sent{};
    for (int i = 0; i < 40; ++i) {
        const int dx = 50 + i, dy = -i;
        sent = {sent.x + dx, sent.y + dy};
        for (uint8_t b : frame(16, segment_params(dx, dy), next_seq())) {
            for (int poll = 0; poll < 2; ++poll) {
                // Polling one microsecond at a time gives the module time to finish segments and
                // free FIFO space.
                while (!(read(1) & FIFO_READY)) {
                    ++polls_not_ready;
                    wait(1);
                }
                wait(1);
            }
            write(1, b);
            wait(1);
        }
    }
    EXPECT_GT(polls_not_ready, 0); // the sender was faster than the module
    EXPECT_EQ(counters().overflows, 0u);
    // This is enough time for every queued segment to run.
    wait(40 * period);
    EXPECT_EQ(motion->position(), sent);
    EXPECT_EQ(counters().segments, 40u);
    EXPECT_EQ(counters().rejected, 0u);
}

struct MoveCase {
    const char *what;
    uint8_t code;
    Params params;
    uint8_t status; // register 1 while it runs
    uint8_t moving; // register 2 while it runs
    int periods;
    Point delta;
};

TEST_F(MotionModuleTest, MovesKeepTheModuleBusyForTheirTravel)
{
    // The periods fit one period per started 2047 pulses of the longer axis: 1000 and 2047 take
    // one, 2048 takes two, and 5000 and 4095 take three. Axis byte 0x01 is X and 0x12 is Y
    // negative. Pulse moves and hardware lines show BUSY; segments show INTP_BUSY.
    const MoveCase cases[] = {
        {"pulse move X +1000",
         4,
         pulse_params(0x01, 1000),
         BUSY | FIFO_READY,
         X_MOVING,
         1,
         {1000, 0}},
        {"pulse move Y -5000",
         5,
         pulse_params(0x12, 5000),
         BUSY | FIFO_READY,
         Y_MOVING,
         3,
         {0, -5000}},
        {"pulse move X 2047",
         4,
         pulse_params(0x01, 2047),
         BUSY | FIFO_READY,
         X_MOVING,
         1,
         {2047, 0}},
        {"pulse move X 2048",
         4,
         pulse_params(0x01, 2048),
         BUSY | FIFO_READY,
         X_MOVING,
         2,
         {2048, 0}},
        {"hardware line (4095, -2)",
         17,
         line_params(4095, -2),
         BUSY | FIFO_READY,
         X_MOVING | Y_MOVING,
         3,
         {4095, -2}},
        {"hardware line (-1, 2)",
         17,
         line_params(-1, 2),
         BUSY | FIFO_READY,
         X_MOVING | Y_MOVING,
         1,
         {-1, 2}},
        {"segment (0, 7)", 16, segment_params(0, 7), INTP_BUSY | FIFO_READY, Y_MOVING, 1, {0, 7}},
    };
    for (const MoveCase &c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        command(c.code, c.params);
        EXPECT_EQ(read(1), c.status);
        EXPECT_EQ(read(2), c.moving);
        // One microsecond before the end, the move is still running.
        wait(c.periods * period - 1);
        EXPECT_EQ(read(1), c.status);
        EXPECT_EQ(read(2), c.moving);
        wait(1);
        EXPECT_EQ(read(1), FIFO_READY);
        EXPECT_EQ(read(2), 0);
        EXPECT_EQ(motion->position(), c.delta);
        // A move adds only its end point to the path.
        EXPECT_EQ(motion->path(), (std::vector<Point>{{0, 0}, c.delta}));
    }
}

TEST_F(MotionModuleTest, PulseMoveOfNoPulsesTakesNoTime)
{
    // 0x11 is X negative; with no pulses, the module never turns busy.
    command(4, pulse_params(0x11, 0));
    EXPECT_EQ(read(1), FIFO_READY);
    EXPECT_EQ(read(2), 0);
    EXPECT_EQ(motion->position(), (Point{0, 0}));
}

TEST_F(MotionModuleTest, HomingTakesTheAxisBackToZero)
{
    // Codes 1, 2 and 3 all home an axis and are checked alike.
    for (uint8_t code : {1, 2, 3}) {
        SCOPED_TRACE(code);
        fresh();
        command(4, pulse_params(0x01, 3000)); // X to 3000
        command(4, pulse_params(0x12, 100));  // Y to -100
        wait(3 * period);
        ASSERT_EQ(motion->position(), (Point{3000, -100}));
        command(code, {0x11}); // home X (the direction bit does not matter)
        EXPECT_EQ(read(1), BUSY | FIFO_READY);
        EXPECT_EQ(read(2), X_MOVING);
        wait(2 * period); // 3000 pulses: two periods
        EXPECT_EQ(read(1), FIFO_READY);
        EXPECT_EQ(motion->position(), (Point{0, -100}));
        // Y at -100 needs one period to home.
        command(code, {0x02}); // and Y
        wait(period);
        EXPECT_EQ(motion->position(), (Point{0, 0}));
    }
    // An axis already at zero still runs its homing for one period.
    command(1, {0x01});
    EXPECT_EQ(read(1), BUSY | FIFO_READY);
    // Register 2 shows no axis moving, since X has nothing to travel.
    EXPECT_EQ(read(2), 0);
    wait(period);
    EXPECT_EQ(read(1), FIFO_READY);
}

struct JogCase {
    const char *what;
    uint8_t code;
    Params params;
    int64_t per_ms; // signed: pulses per millisecond
    uint8_t moving;
};

TEST_F(MotionModuleTest, ContinuousMovesRunUntilStopped)
{
    // Code 6 runs at the low speed of 10 per ms and code 7 at the high speed of 100. Code 8 runs
    // at the speed in p2 and p3, here 0x00c8 = 200. Bit 4 of the axis byte makes the move
    // negative.
    const JogCase cases[] = {
        {"low speed X", 6, {0x01}, 10, X_MOVING},
        {"high speed Y negative", 7, {0x12}, -100, Y_MOVING},
        {"speed 200 Y negative", 8, {0x12, 0x00, 0xc8}, -200, Y_MOVING},
        {"speed 0 is the low speed", 8, {0x01}, 10, X_MOVING},
    };
    for (const JogCase &c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        command(c.code, c.params);
        EXPECT_EQ(read(1), FIFO_READY); // no BUSY: the FIFO is free for a stop
        EXPECT_EQ(read(2), c.moving);
        wait(5000);
        // 5000 us is 5 ms, so the axis has gone 5 times its speed per ms.
        const Point expected =
            c.moving == X_MOVING ? Point{5 * c.per_ms, 0} : Point{0, 5 * c.per_ms};
        EXPECT_EQ(motion->position(), expected);
        command(49, {static_cast<uint8_t>(c.moving == X_MOVING ? 1 : 2)}); // stop that axis
        EXPECT_EQ(read(2), 0);
        // After the stop, time passes without any motion.
        wait(5000);
        EXPECT_EQ(motion->position(), expected);
        EXPECT_EQ(motion->path().back(), expected);
    }
}

TEST_F(MotionModuleTest, SlowDownAndSlowStop)
{
    command(7, {0x01}); // X at the high speed, 100 per ms
    wait(2000);
    command(9, {0x01}); // slow down to the low speed, 10 per ms
    EXPECT_EQ(read(2), X_MOVING);
    wait(3000);
    // 2 ms at 100 per ms gives 200, then 3 ms at 10 per ms gives 30, for 230 in all. The slow down
    // therefore takes the low speed at once.
    EXPECT_EQ(motion->position(), (Point{230, 0}));
    command(10, {0x01}); // slow stop
    // The axis is already at rest once the slow stop is taken.
    EXPECT_EQ(read(2), 0);
    wait(3000);
    EXPECT_EQ(motion->position(), (Point{230, 0}));
}

TEST_F(MotionModuleTest, StopAllAbandonsTheRunningSegmentAndDropsQueuedOnes)
{
    // The first segment runs at once; the other three, 84 bytes, wait in the FIFO.
    for (int i = 0; i < 4; ++i)
        segment(1000, 0);
    wait(period / 4);
    EXPECT_EQ(motion->fifo_level(), 3u * 28u);
    command(50); // no preamble: the stop is seen at the FIFO's input
    EXPECT_EQ(read(1), FIFO_READY);
    EXPECT_EQ(read(2), 0);
    EXPECT_EQ(motion->fifo_level(), 0u);
    EXPECT_EQ(motion->position(), (Point{250, 0})); // a quarter of the first segment
    // All three queued frames, 84 bytes, are dropped unexecuted, and the abandoned segment is not
    // counted as done.
    EXPECT_EQ(counters().dropped, 3u * 28u);
    EXPECT_EQ(counters().segments, 0u);
    wait(10 * period);
    EXPECT_EQ(motion->position(), (Point{250, 0}));
    segment(5, 5); // the module goes on with what comes next
    wait(period);
    EXPECT_EQ(motion->position(), (Point{255, 5}));
    EXPECT_EQ(counters().rejected, 0u);
}

TEST_F(MotionModuleTest, StopAllStopsALongMoveAndContinuousMovesAtOnce)
{
    // p2 and p3 give the speed 10.
    command(8, {0x02, 0x00, 0x0a}); // Y continuous, 10 per ms
    command(4, pulse_params(0x01, 1'000'000));
    wait(100 * period);
    EXPECT_EQ(read(1), BUSY | FIFO_READY);
    EXPECT_EQ(read(2), X_MOVING | Y_MOVING);
    stop_preamble();
    command(50);
    EXPECT_EQ(read(1), FIFO_READY);
    EXPECT_EQ(read(2), 0);
    // 1000000 pulses take 489 periods; 100 of them have run.
    const Point stopped{1'000'000 * 100 / 489, 1000};
    EXPECT_EQ(motion->position(), stopped);
    EXPECT_EQ(motion->path().back(), stopped);
    EXPECT_EQ(counters().dropped, 15u); // the preamble's zeros, unexecuted
    EXPECT_EQ(counters().rejected, 0u);
    // Nothing moves after the stop.
    wait(1000 * period);
    EXPECT_EQ(motion->position(), stopped);
}

TEST_F(MotionModuleTest, SettingsAreStoredAndResetSystemPutsTheDefaultsBack)
{
    // p1 is the first setting 20 and p2 the acceleration step 5. p3 and p4 give the low speed
    // 0x0096 = 150, and p5 and p6 the high speed 0x07ff = 2047.
    command(32, {20, 5, 0x00, 0x96, 0x07, 0xff});
    // Codes 33, 34, 35 and 37 store, from p1, the default direction, the mode, the servo flag and
    // nc.
    command(33, {0x03});
    command(34, {0x02});
    command(35, {0x01});
    command(37, {0xa5});
    MotionSettings expected;
    expected.first_setting = 20;
    expected.acc_step = 5;
    expected.low_speed = 150;
    expected.high_speed = 0x07ff;
    expected.default_dir = 3;
    expected.mode = 2;
    expected.servo_on = 1;
    expected.nc = 0xa5;
    EXPECT_EQ(motion->settings(), expected);
    EXPECT_EQ(read(1), FIFO_READY); // settings take no time

    command(6, {0x01}); // the low speed now is 150 pulses per ms
    wait(1000);
    EXPECT_EQ(motion->position(), (Point{150, 0}));

    // What the reset call sends: preamble, stop all, reset system.
    stop_preamble();
    command(50);
    command(48);
    // Reset system restores the default settings but leaves the position where it was.
    EXPECT_EQ(motion->settings(), MotionSettings{});
    EXPECT_EQ(motion->position(), (Point{150, 0}));
    EXPECT_EQ(read(2), 0);
    EXPECT_EQ(counters().rejected, 0u);
}

struct ParameterCase {
    uint8_t code;
    Params params;
    const char *reason; // nullptr: taken
};

TEST_F(MotionModuleTest, ParametersOutOfRangeAndUnknownCodesAreRejected)
{
    // Each case is either taken or rejected with its exact reason. Unused parameter bytes must be
    // zero, and axis bytes may set only bits 4, 1 and 0. Axis codes go up to 3, and pair bytes use
    // only bits 1 and 0.
    const ParameterCase cases[] = {
        // segments: 16-bit sign and magnitude, at most 2047
        {16, segment_params(2047, -2047), nullptr},
        {16, segment_params(2048, 0), "code 16: X step 2048 above 2047"},
        {16, segment_params(0, -2048), "code 16: Y step 2048 above 2047"},
        {16, {0, 1, 0, 1, 0x01}, "code 16: unused parameter byte p5 is 0x01, not 0"},
        {16, {0, 1, 0, 1, 0, 0, 0, 0x80}, "code 16: unused parameter byte p8 is 0x80, not 0"},
        // hardware lines: 32-bit sign and magnitude, at most 524287
        {17, line_params(524287, -524287), nullptr},
        {17, line_params(-524288, 0), "code 17: X travel 524288 above 524287"},
        {17, line_params(0, 0x7fffffff), "code 17: Y travel 2147483647 above 524287"},
        // continuous move at a given speed
        {8, {0x11, 0x07, 0xff}, nullptr},
        {8, {0x01, 0x08, 0x00}, "code 8: speed 2048 above 2047"},
        {8, {0x01, 0, 10, 1}, "code 8: unused parameter byte p4 is 0x01, not 0"},
        // axis bytes, axis codes, pair bytes
        {1, {0x13}, nullptr},
        {2, {0x21}, "code 2: axis byte 0x21 sets bits other than 4, 1 and 0"},
        {6, {0x01, 1}, "code 6: unused parameter byte p2 is 0x01, not 0"},
        {4, pulse_params(0x01, 0xffffffff), nullptr},
        {4, pulse_params(0x05, 10), "code 4: axis byte 0x05 sets bits other than 4, 1 and 0"},
        {5, {0x01, 0, 0, 0, 10, 0xff, 0xff}, nullptr},
        {5, {0x01, 0, 0, 0, 10, 0, 0, 1}, "code 5: unused parameter byte p8 is 0x01, not 0"},
        {10, {0x03}, nullptr},
        {9, {0x10}, "code 9: axis code 0x10 above 3"},
        {49, {0x04}, "code 49: axis code 0x04 above 3"},
        {33, {0x03}, nullptr},
        {35, {0x04}, "code 35: pair byte 0x04 sets bits other than 1 and 0"},
        {37, {0xff}, nullptr},
        {37, {0xff, 0xff}, "code 37: unused parameter byte p2 is 0xff, not 0"},
        // settings
        {32, {1, 1, 0, 1, 0, 2}, nullptr},
        {32, {254, 200, 0, 200, 0x07, 0xff}, nullptr},
        {32, {0, 1, 0, 10, 0, 100}, "code 32: first setting 0 outside 1 to 254"},
        {32, {255, 1, 0, 10, 0, 100}, "code 32: first setting 255 outside 1 to 254"},
        {32, {10, 201, 0, 10, 0, 100}, "code 32: acceleration step 201 outside 1 to 200"},
        {32, {10, 1, 0, 0, 0, 100}, "code 32: low speed 0 outside 1 to 200"},
        {32, {10, 1, 0, 201, 0x07, 0xff}, "code 32: low speed 201 outside 1 to 200"},
        {32, {10, 1, 0, 10, 0, 10}, "code 32: high speed 10 outside 11 to 2047"},
        {32, {10, 1, 0, 10, 0x08, 0x00}, "code 32: high speed 2048 outside 11 to 2047"},
        {32, {10, 1, 0, 10, 0, 100, 1}, "code 32: unused parameter byte p7 is 0x01, not 0"},
        // no parameters at all
        {0, {}, nullptr},
        {0, {0, 0, 0, 0, 0, 0, 0, 1}, "code 0: unused parameter byte p8 is 0x01, not 0"},
        {48, {1}, "code 48: unused parameter byte p1 is 0x01, not 0"},
        {50, {0, 0, 2}, "code 50: unused parameter byte p3 is 0x02, not 0"},
        // codes the module does not know
        {36, {}, "unknown command code 36"},
        {0x7f, {1, 2, 3}, "unknown command code 127"},
        {0xff, {}, "unknown command code 255"},
    };
    for (const ParameterCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + (c.reason ? std::string(": ") + c.reason : ""));
        // A fresh module for each case, so the counts belong to this one frame.
        fresh();
        command(c.code, c.params);
        wait(1000 * period); // anything it started has ended
        if (!c.reason) {
            EXPECT_EQ(counters().accepted, 1u);
            EXPECT_EQ(counters().rejected, 0u);
            EXPECT_TRUE(notes.empty());
            continue;
        }
        EXPECT_EQ(counters().accepted, 0u);
        EXPECT_EQ(counters().rejected, 1u);
        EXPECT_EQ(notes,
                  std::vector<std::string>{std::string("slot 4: frame rejected: ") + c.reason});
        // Nothing of it executes; the frame after it does.
        EXPECT_EQ(motion->position(), (Point{0, 0}));
        EXPECT_EQ(motion->settings(), MotionSettings{});
        EXPECT_EQ(read(2), 0);
        // A valid segment afterwards shows that the parser is back in step after the rejection.
        segment(3, 0);
        wait(period);
        EXPECT_EQ(motion->position(), (Point{3, 0}));
        EXPECT_EQ(counters().rejected, 1u);
    }
}

TEST_F(MotionModuleTest, AStopAllWithParametersDoesNotStop)
{
    command(6, {0x01}); // X continuous
    // A nonzero p8 gets the stop-all rejected, so X keeps moving.
    command(50, {0, 0, 0, 0, 0, 0, 0, 1});
    EXPECT_EQ(read(2), X_MOVING);
    EXPECT_EQ(counters().rejected, 1u);
}

TEST_F(MotionModuleTest, SequenceNumbersRunFrom1To80AndAgain)
{
    // 200 frames run the sequence number through 1 to 80 twice and then on to 40.
    for (int i = 0; i < 200; ++i)
        command(0); // the FIFO reset frame does nothing
    EXPECT_EQ(counters().accepted, 200u);
    EXPECT_EQ(counters().rejected, 0u);
}

TEST_F(MotionModuleTest, NeverReadyHidesFifoReadyButTakesTheBytes)
{
    motion->set_never_ready(true);
    // Register 1 hides FIFO_READY even with the FIFO empty, but INTP_BUSY still shows.
    EXPECT_EQ(read(1), 0);
    segment(3, 4);
    EXPECT_EQ(read(1), INTP_BUSY);
    wait(period);
    EXPECT_EQ(read(1), 0);
    EXPECT_EQ(motion->position(), (Point{3, 4}));
}

TEST_F(MotionModuleTest, FifoResetEmptiesTheFifoButTheRunningMoveGoesOn)
{
    // 4094 pulses is exactly two periods of 2047.
    command(4, pulse_params(0x01, 4094)); // two periods
    segment(1, 1);
    segment(1, 1);
    // INTP_BUSY shows while segments are queued behind the pulse move.
    EXPECT_EQ(read(1), BUSY | INTP_BUSY | FIFO_READY); // segments wait in the FIFO
    reset_fifo();
    EXPECT_EQ(motion->fifo_level(), 0u);
    // Two 28-byte frames make 56 bytes.
    EXPECT_EQ(counters().dropped, 56u);
    EXPECT_EQ(read(1), BUSY | FIFO_READY);
    wait(2 * period);
    EXPECT_EQ(read(1), FIFO_READY);
    EXPECT_EQ(motion->position(), (Point{4094, 0}));
    // Neither queued segment ran.
    EXPECT_EQ(counters().segments, 0u);
}

TEST_F(MotionModuleTest, FifoResetDropsAPartialFrame)
{
    const Bytes f = frame(16, segment_params(9, 9), next_seq());
    // The first 20 bytes of a 28-byte frame.
    send(Bytes(f.begin(), f.begin() + 20));
    reset_fifo();
    segment(1, 0);
    wait(period);
    EXPECT_EQ(motion->position(), (Point{1, 0}));
    EXPECT_EQ(counters().rejected, 0u);
    // The partial frame counts as dropped by the reset, not as rejected.
    EXPECT_EQ(counters().dropped, 20u);
}

TEST_F(MotionModuleTest, OverflowIsCountedForEveryByteAndReportedOncePerRun)
{
    // The FIFO holds 14 bytes. The pulse-move frame is taken at once, and the FIFO is not drained
    // while that move runs.
    motion->set_fifo_depth(14);
    command(4, pulse_params(0x01, 5000)); // busy for three periods
    send(Bytes(20, 0x33));
    // 14 bytes fit and each of the other 6 is counted, but one note covers the whole run.
    EXPECT_EQ(counters().overflows, 6u);
    EXPECT_EQ(notes, std::vector<std::string>{"slot 4: FIFO full (14 bytes): byte 0x33 lost"});
    // The FIFO is full, so FIFO_READY is clear.
    EXPECT_EQ(read(1), BUSY);
    wait(3 * period);
    EXPECT_EQ(read(1), FIFO_READY); // the junk was skipped, one run of it
    // The 14 kept bytes form one stray run, giving one rejection.
    EXPECT_EQ(counters().discarded, 14u);
    EXPECT_EQ(counters().rejected, 1u);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back(),
              "slot 4: frame rejected: 14 stray bytes before a frame start (first 0x33)");
}

TEST_F(MotionModuleTest, NoSegmentTimeExecutesAtOnce)
{
    // A segment time of 0 makes every move finish as soon as it is taken, pulse moves included.
    motion->set_segment_time_us(0);
    for (int i = 0; i < 10; ++i)
        segment(7, -3);
    command(4, pulse_params(0x02, 100000));
    EXPECT_EQ(read(1), FIFO_READY);
    // Ten segments give 70 and -30, and the Y pulse move adds 100000.
    EXPECT_EQ(motion->position(), (Point{70, 100000 - 30}));
    EXPECT_EQ(counters().segments, 10u);
}

TEST_F(MotionModuleTest, LongPathIsThinnedKeepingItsEnds)
{
    motion->set_segment_time_us(0);
    // 51 points, the origin plus 50, must fit in 8. Between 4 and 8 remain, both ends are kept,
    // and x still increases.
    motion->set_path_limit(8);
    for (int i = 0; i < 50; ++i)
        segment(1, 0);
    const std::vector<Point> path = motion->path();
    EXPECT_LE(path.size(), 8u);
    EXPECT_GE(path.size(), 4u);
    EXPECT_EQ(path.front(), (Point{0, 0}));
    EXPECT_EQ(path.back(), (Point{50, 0}));
    for (size_t i = 1; i < path.size(); ++i)
        EXPECT_GT(path[i].x, path[i - 1].x);
}

// The points of the SVG's polyline.
std::vector<std::pair<double, double>> polyline(const std::string &svg)
{
    // Parses the "x,y" pairs, separated by whitespace, inside points="..."; returns an empty list
    // when there is no such attribute.
    std::vector<std::pair<double, double>> out;
    const size_t at = svg.find("points=\"");
    if (at == std::string::npos)
        return out;
    // at + 8 skips the 8 characters of points=".
    std::istringstream in(svg.substr(at + 8, svg.find('"', at + 8) - at - 8));
    double x = 0, y = 0;
    char comma = 0;
    while (in >> x >> comma >> y)
        out.emplace_back(x, y);
    return out;
}

// The centre of the circle of a class ("start", "end").
std::pair<double, double> marker(const std::string &svg, const std::string &cls)
{
    // Reads cx and cy right after class="..." in that exact order; gives (-1, -1) if the class is
    // absent or the attributes differ.
    const size_t at = svg.find("class=\"" + cls + "\"");
    double x = -1, y = -1;
    if (at != std::string::npos)
        std::sscanf(svg.c_str() + at, ("class=\"" + cls + "\" cx=\"%lf\" cy=\"%lf\"").c_str(), &x,
                    &y);
    return {x, y};
}

TEST(PathSvg, DrawsThePathScaledWithYUpAndItsEndsMarked)
{
    // 62 is the segment count written in the caption, independent of the four points.
    const std::string svg = pacsim::path_svg({{0, 0}, {1000, 0}, {1000, -300}, {400, -300}}, 62);
    EXPECT_TRUE(svg.starts_with("<?xml")) << svg;
    EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
    EXPECT_TRUE(svg.ends_with("</svg>\n"));
    const auto pts = polyline(svg);
    ASSERT_EQ(pts.size(), 4u);
    EXPECT_LT(pts[0].first, pts[1].first);               // X grows to the right
    EXPECT_DOUBLE_EQ(pts[0].second, pts[1].second);      // a horizontal stretch
    EXPECT_GT(pts[2].second, pts[1].second);             // Y down on paper
    EXPECT_DOUBLE_EQ(pts[1].first, pts[2].first);        // a vertical stretch
    const double width = pts[1].first - pts[0].first;    // 1000 pulses
    const double height = pts[2].second - pts[1].second; // 300 pulses
    EXPECT_NEAR(width / height, 1000.0 / 300.0, 0.01);   // one scale for both axes
    // The points stay inside a 24-unit margin of a 480-unit square.
    for (const auto &[x, y] : pts) {
        EXPECT_GE(x, 24.0); // inside the margin
        EXPECT_LE(x, 480.0 - 24.0);
        EXPECT_GE(y, 24.0);
        EXPECT_LE(y, 480.0 - 24.0);
    }
    EXPECT_EQ(marker(svg, "start"), pts.front());
    EXPECT_EQ(marker(svg, "end"), pts.back());
    EXPECT_NE(svg.find(">end position (400, -300) after 62 segments</text>"), std::string::npos);
}

TEST(PathSvg, SinglePointAndEmptyPathStillMakeAPicture)
{
    // Both the empty path and a single point yield one polyline point with the start marker on it.
    for (const std::vector<Point> &path : {std::vector<Point>{}, std::vector<Point>{{5, -5}}}) {
        const std::string svg = pacsim::path_svg(path, 0);
        const auto pts = polyline(svg);
        ASSERT_EQ(pts.size(), 1u);
        EXPECT_EQ(marker(svg, "start"), pts.front());
        EXPECT_TRUE(svg.ends_with("</svg>\n"));
    }
    // One segment takes the singular.
    EXPECT_EQ(pacsim::path_caption({-1, 2}, 1), "end position (-1, 2) after 1 segment");
}

TEST_F(MotionModuleTest, SvgOfTheModuleEndsWhereTheAxesAreNow)
{
    segment(100, 50);
    wait(period);
    // X at 10 per ms for 3 ms goes from 100 back to 70.
    command(6, {0x11}); // X continuous, negative, 10 per ms
    wait(3000);
    const std::string svg = motion->svg();
    // Origin, segment end, and the current position of the running move.
    EXPECT_EQ(polyline(svg).size(), 3u);
    EXPECT_NE(svg.find("end position (70, 50) after 1 segment<"), std::string::npos) << svg;
}

} // namespace
