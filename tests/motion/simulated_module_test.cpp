// Paths pumped into the simulated motion module, whose small FIFO fills and
// drains many times: the module must end at the target having rejected no
// frame and lost no byte.
#include "sim/kinds/motion/motion_module.h"
#include "support/sim_fixture.h"

#include "motion/motion_state.h"

#include <climits>
#include <cmath>
#include <random>

using namespace slotio_test;

namespace pacsim {
void PrintTo(const Point &p, std::ostream *out) { *out << "(" << p.x << ", " << p.y << ")"; }
} // namespace pacsim

namespace {

constexpr unsigned char card_no = 3;

class SimulatedMotionModule : public SimTest {
  protected:
    pacsim::MotionModule *module = nullptr;

    void SetUp() override
    {
        SimTest::SetUp();
        auto m = std::make_unique<pacsim::MotionModule>();
        m->set_fifo_depth(3 * 28);   // three frames
        m->set_segment_time_us(400); // longer than a frame takes to write
        module = m.get();
        controller.install(card_no, std::move(m));
        start();
        sim().tracing = false;
        ASSERT_EQ(Open_Slot(card_no), 0);
        ASSERT_EQ(I4053_REGISTRATION(card_no, 0), 1);
        I4053_reset_fifo(card_no);
    }
    // Pumps to the end; the passes that stopped at a full FIFO.
    int pump()
    {
        int passes = 0;
        while (I4053_INTP_STOP())
            ++passes;
        return passes;
    }
    void wait_idle()
    {
        while (I4053_LIMIT_X(card_no) & slotio::INTP_BUSY)
            sim().clock.advance(100);
    }
};

TEST_F(SimulatedMotionModule, PathsEndAtTheirTargetsThroughAFillingFifo)
{
    struct Step {
        const char *name;
        void (*start)();
        pacsim::Point end;
    };
    const Step steps[] = {
        {"line", [] { I4053_INTP_LINE02(card_no, 4000, 1500, 200, 0); }, {4000, 1500}},
        {"circle", [] { I4053_INTP_CIRCLE02(card_no, 0, -1200, 1, 200, 0); }, {4000, 1500}},
        {"arc", [] { I4053_INTP_ARC02(card_no, -2000, 1000, 1500, 0, 200, 0); }, {2000, 2500}},
        {"longer arc", [] { I4053_INTP_ARC02(card_no, 300, -300, -400, 1, 150, 1); }, {2300, 2200}},
        {"line back", [] { I4053_INTP_LINE02(card_no, -2300, -2200, 2040, 0); }, {0, 0}},
    };
    for (const Step &s : steps) {
        const uint64_t segments_before = module->counters().segments;
        s.start();
        const int full_passes = pump();
        wait_idle();
        EXPECT_GT(full_passes, 5) << s.name; // the FIFO filled again and again
        EXPECT_EQ(module->position(), s.end) << s.name;
        EXPECT_GT(module->counters().segments, segments_before) << s.name;
    }
    const pacsim::MotionCounters c = module->counters();
    EXPECT_EQ(c.rejected, 0u);
    EXPECT_EQ(c.overflows, 0u);
    EXPECT_EQ(c.discarded, 0u);
    EXPECT_EQ(slotio::motion::fifo_timeouts, 0u);
    EXPECT_GT(sim().slept_us, 0); // frames that found the FIFO full paused
}

TEST_F(SimulatedMotionModule, EmergencyStopClearsTheQueueAndEndsThePath)
{
    I4053_INTP_LINE02(card_no, 100000, 0, 500, 0);
    I4053_INTP_STOP();
    I4053_INTP_STOP();
    I4053_EMG_STOP(card_no);
    EXPECT_EQ(I4053_INTP_STOP(), 0);
    wait_idle();
    const pacsim::Point stopped = module->position();
    EXPECT_GT(stopped.x, 0);
    EXPECT_LT(stopped.x, 100000);
    EXPECT_EQ(module->fifo_level(), 0u);
    EXPECT_EQ(module->counters().rejected, 0u);
    sim().clock.advance(1'000'000);
    EXPECT_EQ(module->position(), stopped); // nothing left to run
}

TEST_F(SimulatedMotionModule, ModuleThatNeverMakesRoomEndsThePathCleanly)
{
    module->set_never_ready(true);
    I4053_INTP_LINE02(card_no, 5000, 0, 100, 0);
    EXPECT_EQ(I4053_INTP_STOP(), 0);
    EXPECT_EQ(slotio::motion::fifo_timeouts, 1u);
    EXPECT_EQ(slotio::sys.kind, 0);
}

TEST_F(SimulatedMotionModule, CommandsWaitBehindALongMoveAndAllArrive)
{
    // A two-frame FIFO behind a pulse move of about two seconds: the
    // commands after it wait for room as long as the module is busy.
    module->set_fifo_depth(2 * 28);
    module->set_segment_time_us(1000);
    const uint64_t accepted = module->counters().accepted;
    I4053_HSP_PULSE_MOVE(card_no, 1, 4'000'000, 500);
    for (unsigned char nc : {1, 2, 3, 4})
        I4053_SET_NC(card_no, nc);
    EXPECT_GT(sim().clock.now_us() - 1'000'000'000, 1'500'000); // the waits were long
    while (!I4053_IS_X_STOP(card_no))
        sim().clock.advance(1000);
    EXPECT_EQ(module->counters().accepted - accepted, 5u);
    EXPECT_EQ(module->settings().nc, 4);
    EXPECT_EQ(module->position(), (pacsim::Point{4'000'000, 0}));
    EXPECT_EQ(slotio::motion::fifo_timeouts, 0u);
    EXPECT_EQ(module->counters().rejected, 0u);
}

// Paths of every shape, both profiles and directions, large radii and
// speeds around and above what one frame carries, pumped through a small
// FIFO: each ends exactly where it should, and no frame was rejected or
// carried more than 2047 pulses on an axis.
TEST_F(SimulatedMotionModule, GeneratedPathsEndExactlyAndEveryFrameFits)
{
    module->set_segment_time_us(150);
    std::mt19937_64 rng(20261212);
    auto pick = [&](uint64_t n) { return static_cast<long>(rng() % n); };
    auto log_uniform = [&](double lo, double hi) {
        return static_cast<long>(
            std::exp(std::uniform_real_distribution<double>(std::log(lo), std::log(hi))(rng)));
    };
    constexpr unsigned speeds[] = {2039, 2040, 2041, 2046, 2047, 2047, 2048, 4095, 65535, UINT_MAX};
    pacsim::Point expected{};
    for (int i = 0; i < 60; ++i) {
        const unsigned speed = speeds[pick(std::size(speeds))];
        const auto dir = static_cast<unsigned char>(pick(2));
        const auto cs = static_cast<unsigned char>(pick(3) != 0);
        const long sx = pick(2) ? 1 : -1, sy = pick(2) ? 1 : -1;
        const long x = sx * log_uniform(1, 2e6), y = sy * log_uniform(1, 2e6);
        I4053_SET_VAR(card_no, 10, static_cast<unsigned char>(1 + pick(200)),
                      static_cast<unsigned>(1 + pick(200)), 2047);
        std::string what;
        switch (i % 3) {
        case 0:
            what = "line to (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            I4053_INTP_LINE02(card_no, x, y, speed, cs);
            expected.x += x;
            expected.y += y;
            break;
        case 1: {
            // Half the circles have a circumference of whole 2047-pulse
            // segments around a centre on an axis: the last constant segment
            // runs along the axis and, with the truncation carried, lands
            // 2048 pulses away.
            long cx = x, cy = y;
            if (pick(2)) {
                long r = std::labs(x);
                while (static_cast<long>(6.283185308 * static_cast<double>(r)) % 2047 != 0)
                    ++r;
                const bool on_x = pick(2);
                cx = on_x ? sx * r : 0;
                cy = on_x ? 0 : sy * r;
            }
            what = "circle around (" + std::to_string(cx) + ", " + std::to_string(cy) + ")";
            I4053_INTP_CIRCLE02(card_no, cx, cy, dir, speed, cs);
            break;
        }
        default: {
            // Shorter arcs up to the largest radius; longer ones on circles
            // small enough to go round.
            const double half_chord = std::hypot(x, y) / 2;
            const bool longer = pick(3) == 0 && half_chord < 3e5;
            const long r = longer    ? -static_cast<long>(half_chord * 1.5 + 1)
                           : pick(2) ? 0x7fffffff
                                     : static_cast<long>(half_chord + 1 + pick(100000));
            what = "arc r " + std::to_string(r) + " to (" + std::to_string(x) + ", " +
                   std::to_string(y) + ")";
            I4053_INTP_ARC02(card_no, x, y, r, dir, speed, cs);
            expected.x += x;
            expected.y += y;
        }
        }
        what += " dir " + std::to_string(dir) + " speed " + std::to_string(speed) + " const " +
                std::to_string(cs);
        ASSERT_NE(slotio::sys.kind, 0) << what;
        pump();
        wait_idle();
        ASSERT_EQ(module->position(), expected) << what;
        ASSERT_EQ(module->counters().rejected, 0u) << what;
    }
    const std::vector<pacsim::Point> path = module->path();
    for (size_t i = 1; i < path.size(); ++i) {
        ASSERT_LE(std::abs(path[i].x - path[i - 1].x), 2047) << "step " << i;
        ASSERT_LE(std::abs(path[i].y - path[i - 1].y), 2047) << "step " << i;
    }
    const pacsim::MotionCounters c = module->counters();
    EXPECT_EQ(c.discarded, 0u);
    EXPECT_EQ(c.overflows, 0u);
    EXPECT_EQ(slotio::motion::fifo_timeouts, 0u);
}

// Every command the library can send, at the ends of what it accepts and
// with the arguments it masks or cuts: the module takes each frame, so that
// a correct program shows no rejection.
TEST_F(SimulatedMotionModule, EveryCommandAtItsLimitsIsTaken)
{
    module->set_segment_time_us(0); // nothing waits
    const uint64_t before = module->counters().accepted;
    const std::vector<void (*)()> calls = {
        [] { I4053_LSP_ORG(card_no, 3, 6); },
        [] { I4053_HSP_ORG(card_no, 0xff, 0xff); },
        [] { I4053_HSD_ORG(card_no, 0, 0); },
        [] { I4053_LSP_PULSE_MOVE(card_no, 3, LONG_MIN); },
        [] { I4053_LSP_PULSE_MOVE(card_no, 1, 0); },
        [] { I4053_HSP_PULSE_MOVE(card_no, 0xff, 0xffffffffL, 0xffffffffu); },
        [] { I4053_LSP_MOVE(card_no, 1, 1); },
        [] { I4053_HSP_MOVE(card_no, 0xff, 0xfe); },
        [] { I4053_CSP_MOVE(card_no, 1, 2, 2047); },
        [] { I4053_CSP_MOVE(card_no, 0, 3, 0); },
        [] { I4053_SLOW_DOWN(card_no, 0xff); },
        [] { I4053_SLOW_STOP(card_no, 0xfc); },
        [] { I4053_INTP_PULSE(card_no, 2047, -2047); },
        [] { I4053_INTP_PULSE(card_no, 0, 0); },
        [] { I4053_INTP_LINE(card_no, -524287, 524287); },
        [] { I4053_SET_VAR(card_no, 1, 1, 1, 2); },
        [] { I4053_SET_VAR(card_no, 254, 200, 200, 2047); },
        [] { I4053_SET_DEFDIR(card_no, 0xff, 0xff); },
        [] { I4053_SET_MODE(card_no, 2, 3); },
        [] { I4053_SET_SERVO_ON(card_no, 1, 0); },
        [] { I4053_SET_NC(card_no, 0xff); },
        [] { I4053_STOP_X(card_no); },
        [] { I4053_STOP_Y(card_no); },
        [] { I4053_STOP_ALL(card_no); },
        [] { I4053_RESET_SYSTEM(card_no); },
        [] { I4053_EMG_STOP(card_no); },
        [] { I4053_reset_fifo(card_no); },
    };
    for (auto call : calls)
        call();
    // RESET_SYSTEM sends two frames.
    EXPECT_EQ(module->counters().accepted - before, calls.size() + 1);
    EXPECT_EQ(module->counters().rejected, 0u);
    EXPECT_EQ(module->counters().discarded, 0u);
}

// One sequence counter serves all cards: after 79 frames to another card,
// this card's next frame carries the number its last one carried.
TEST_F(SimulatedMotionModule, ASequenceNumberComingRoundAgainIsTaken)
{
    constexpr unsigned char other = 5;
    auto second = std::make_unique<pacsim::MotionModule>();
    const pacsim::MotionModule *other_module = second.get();
    controller.install(other, std::move(second));
    ASSERT_EQ(Open_Slot(other), 0);
    I4053_SET_NC(card_no, 1);
    for (int i = 0; i < 79; ++i)
        I4053_SET_NC(other, static_cast<unsigned char>(i));
    I4053_SET_NC(card_no, 2); // the same number as the frame before it on this card
    EXPECT_EQ(module->settings().nc, 2);
    EXPECT_EQ(module->counters().rejected, 0u);
    EXPECT_EQ(other_module->counters().rejected, 0u);
    EXPECT_EQ(other_module->counters().accepted, 79u);
}

} // namespace
