// The interpolation engine at the edges of what it accepts: segments that
// one frame cannot carry, coordinates at and beyond the 31-bit limit, cores
// called out of turn, and every entry point called with arbitrary arguments
// in arbitrary order.
#include "support/motion_fixture.h"

#include <climits>
#include <cmath>
#include <random>

using namespace slotio_test;
using slotio::sys;

namespace {

constexpr long limit = 0x7fffffff; // the largest coordinate a path takes

void expect_frames_fit(const Segments &s, const std::string &what)
{
    for (const auto &[a, b] : s) {
        ASSERT_LE(std::abs(a), 2047) << what;
        ASSERT_LE(std::abs(b), 2047) << what;
    }
}

using PathLimits = PathTest;

// ---- Segments longer than a frame ------------------------------------------

TEST_F(PathLimits, ConstantSpeedCirclesAboveTheFrameLimitClose)
{
    // A segment of 2047 pulses of path lands up to 2048 pulses away on an
    // axis once the truncation of the point before is carried; such a
    // segment goes out as two frames, and the circle still closes.
    sim().tracing = false;
    for (unsigned speed : {2047u, 5000u, UINT_MAX}) {
        for (unsigned char dir : {0, 1}) {
            for (long r : {49846l, 30001l, 123457l}) {
                const std::string what = "radius " + std::to_string(r) + " dir " +
                                         std::to_string(dir) + " speed " + std::to_string(speed);
                const Segments s = circle(r, 0, dir, speed, 1);
                expect_frames_fit(s, what);
                EXPECT_EQ(sum(s), std::make_pair(0l, 0l)) << what;
                EXPECT_EQ(slotio::motion::fifo_timeouts, 0u);
            }
        }
    }
}

TEST_F(PathLimits, ArcsAtTheLargestRadiusEndOnTheirTarget)
{
    sim().tracing = false;
    for (long r : {limit, -limit / 1000, limit / 3}) {
        for (unsigned char dir : {0, 1}) {
            for (unsigned char cs : {0, 1}) {
                const long ex = r > 0 ? 10000 : -7000, ey = r > 0 ? -3 : 2500;
                const std::string what = "r " + std::to_string(r) + " dir " + std::to_string(dir);
                const Segments s = arc(ex, ey, r, dir, 2047, cs);
                expect_frames_fit(s, what);
                EXPECT_EQ(sum(s), std::make_pair(ex, ey)) << what;
            }
        }
    }
}

TEST_F(PathLimits, SplitStepsAreEvenAndAddUp)
{
    // The last segment of a constant-speed circle is whatever is left to the
    // start point; here it is longer than a frame on one axis, so it goes
    // out as frames whose steps differ by at most one pulse.
    sim().tracing = false;
    const Segments s = circle(49846, 0, 1, 5000, 1);
    ASSERT_GE(s.size(), 3u);
    EXPECT_EQ(sum(s), std::make_pair(0l, 0l));
    bool split_seen = false;
    for (size_t i = 1; i < s.size(); ++i) {
        const auto [a0, b0] = s[i - 1];
        const auto [a1, b1] = s[i];
        if (std::abs(a0 + a1) > 2047 || std::abs(b0 + b1) > 2047)
            split_seen = true;
    }
    EXPECT_TRUE(split_seen);
}

// ---- What a path accepts ----------------------------------------------------

struct Start {
    const char *name;
    void (*start)();
    bool accepted;
};

TEST_F(PathLimits, CoordinatesBeyondThirtyOneBitsAreRefusedAtSetUp)
{
    constexpr unsigned char c = card_no;
    const Start cases[] = {
        {"line at the limit", [] { I4053_INTP_LINE02(c, limit, -limit, 100, 0); }, true},
        {"line beyond the limit", [] { I4053_INTP_LINE02(c, limit + 1, 0, 100, 0); }, false},
        {"line to LONG_MIN", [] { I4053_INTP_LINE02(c, LONG_MIN, 0, 100, 0); }, false},
        {"line to LONG_MAX", [] { I4053_INTP_LINE02(c, 1, LONG_MAX, 100, 1); }, false},
        {"line of 9e15", [] { I4053_INTP_LINE02(c, 9'000'000'000'000'000, 1, 100, 0); }, false},
        {"circle at the limit", [] { I4053_INTP_CIRCLE02(c, -limit, limit, 0, 100, 0); }, true},
        {"circle of radius 2^61", [] { I4053_INTP_CIRCLE02(c, 1l << 61, 0, 1, 100, 1); }, false},
        {"circle at LONG_MAX", [] { I4053_INTP_CIRCLE02(c, LONG_MAX, LONG_MAX, 0, 100, 0); },
         false},
        {"arc at the limit", [] { I4053_INTP_ARC02(c, limit, 0, -limit, 1, 100, 0); }, true},
        {"arc r LONG_MIN", [] { I4053_INTP_ARC02(c, 1, 0, LONG_MIN, 0, 100, 0); }, false},
        {"arc beyond the limit", [] { I4053_INTP_ARC02(c, 0, -limit - 1, limit, 0, 100, 0); },
         false},
    };
    for (const Start &s : cases) {
        module->fifo.clear();
        sys.kind = 0;
        s.start();
        EXPECT_EQ(sys.kind != 0, s.accepted) << s.name;
        EXPECT_TRUE(module->fifo.empty()) << s.name;
        // A refused path leaves nothing for the profile to divide by.
        I4053_INTP_PROFILE(card_no);
        if (!s.accepted) {
            EXPECT_EQ(I4053_INTP_STOP(), 0) << s.name;
            EXPECT_TRUE(module->fifo.empty()) << s.name;
        }
    }
}

TEST_F(PathLimits, LineAtTheLimitKeepsItsSlope)
{
    // The short axis share is d * short travel: 2040 * (2^31 - 1) must not
    // wrap. Every segment of a 2:1 line carries half its long step, give or
    // take the carried remainder.
    sim().tracing = false;
    size_t frames = 0;
    module->status_fn = [&](size_t bytes) -> uint8_t {
        // Full after every hundredth frame, so that a pass ends.
        if (bytes / 28 >= frames + 100) {
            frames = bytes / 28;
            return slotio::INTP_BUSY;
        }
        return slotio::FIFO_READY | slotio::INTP_BUSY;
    };
    I4053_INTP_LINE02(card_no, -limit, limit / 2, 2040, 0);
    for (int pass = 0; pass < 20; ++pass)
        ASSERT_EQ(I4053_INTP_STOP(), 1);
    long px = 0, py = 0;
    for (const auto &[a, b] : module->segments()) {
        px += a;
        py += b;
        ASSERT_LE(a, 0);
        ASSERT_NEAR(static_cast<double>(py), -static_cast<double>(px) * (limit / 2) / limit, 1.0);
    }
    EXPECT_LT(px, -1'000'000);
}

// ---- Cores out of turn ------------------------------------------------------

TEST_F(PathLimits, CoreForAnotherPathDoesNothing)
{
    I4053_INTP_CIRCLE02(card_no, 300, 0, 1, 100, 0);
    ASSERT_EQ(sys.kind, 3);
    // The line core on a pending circle, the circle and arc cores on a
    // pending line, and a circle core for another centre: nothing is sent
    // and nothing changes.
    EXPECT_EQ(I4053_LINE_CORE(card_no, 300, 0, 100, 0), 0);
    EXPECT_EQ(I4053_ARC_CORE(card_no, 300, 0, 200, 1, 100, 0), 0);
    EXPECT_EQ(I4053_CIRCLE_CORE(card_no, 301, 0, 1, 100, 0), 0);
    EXPECT_TRUE(module->fifo.empty());
    EXPECT_EQ(sys.kind, 3);
    pump();
    EXPECT_EQ(sum(module->segments()), std::make_pair(0l, 0l));

    module->fifo.clear();
    I4053_INTP_LINE02(card_no, 5000, 10, 100, 0);
    EXPECT_EQ(I4053_CIRCLE_CORE(card_no, 5000, 10, 0, 100, 0), 0);
    EXPECT_EQ(I4053_ARC_CORE(card_no, 5000, 10, 4000, 0, 100, 0), 0);
    EXPECT_TRUE(module->fifo.empty());
    pump();
    EXPECT_EQ(sum(module->segments()), std::make_pair(5000l, 10l));
}

TEST_F(PathLimits, CoresWithNothingSetUpDoNothing)
{
    // A path that ended leaves its core nothing to run.
    line(25, 0, 100);
    module->fifo.clear();
    slotio::state = 2;
    EXPECT_EQ(I4053_LINE_CORE(card_no, 25, 0, 100, 0), 0);
    EXPECT_EQ(I4053_CIRCLE_CORE(card_no, 25, 0, 0, 100, 0), 0);
    EXPECT_EQ(I4053_ARC_CORE(card_no, 25, 0, 20, 0, 100, 0), 0);
    EXPECT_TRUE(module->fifo.empty());
}

TEST_F(PathLimits, ProgramThatDrivesTheLineCoreItself)
{
    // Set-up, then run passes, without the dispatcher.
    slotio::state = 1;
    EXPECT_EQ(I4053_LINE_CORE(card_no, 25, 0, 100, 0), 1);
    EXPECT_TRUE(module->fifo.empty());
    EXPECT_EQ(I4053_LINE_CORE(card_no, 25, 0, 100, 0), 0);
    EXPECT_EQ(module->segments(), (Segments{{10, 0}, {10, 0}, {5, 0}}));
}

// ---- Any call, any argument, any order --------------------------------------

// Values that sit on the edges of the engine's ranges, and random ones.
class Arguments {
  public:
    explicit Arguments(uint64_t seed) : rng_(seed) {}

    long coordinate()
    {
        static constexpr long edges[] = {
            0,     1,      -1,        2047,       -2047,    2048,     -2048,    65535,      -65536,
            limit, -limit, limit + 1, -limit - 1, LONG_MAX, LONG_MIN, 1l << 61, -(1l << 40)};
        switch (pick(4)) {
        case 0: return edges[pick(std::size(edges))];
        case 1: return static_cast<long>(rng_());
        default: return static_cast<long>(pick(40001)) - 20000;
        }
    }
    unsigned speed()
    {
        static constexpr unsigned edges[] = {0,    1,    2,    2039,  2040,  2041,
                                             2046, 2047, 2048, 65535, 65536, UINT_MAX};
        return pick(2) ? edges[pick(std::size(edges))] : static_cast<unsigned>(pick(3000));
    }
    unsigned char byte() { return static_cast<unsigned char>(rng_()); }
    unsigned char small(unsigned n) { return static_cast<unsigned char>(pick(n)); }
    unsigned char card(unsigned char usual) { return pick(8) ? usual : byte(); }
    uint64_t pick(uint64_t n) { return rng_() % n; }

  private:
    std::mt19937_64 rng_;
};

// A module whose FIFO shows full after every third frame, so that a pass
// never runs far. It keeps no bytes, only what the test asks of them: the
// segment frames that carried more than 2047 pulses on an axis, and the
// sum of all segments.
class FuzzedModule : public RecordingMotionModule {
  public:
    uint64_t frames_seen = 0;
    uint64_t oversized = 0;
    long sum_x = 0, sum_y = 0;

    FuzzedModule()
    {
        status_fn = [this](size_t) -> uint8_t {
            const bool full = written_ % (3 * 28) == 0 && written_ != last_full_;
            if (full)
                last_full_ = written_;
            return full ? slotio::INTP_BUSY : slotio::FIFO_READY | slotio::INTP_BUSY;
        };
    }
    void write(uint32_t reg, uint32_t value) override
    {
        RecordingMotionModule::write(reg, value);
        if (reg != 1)
            return;
        ++written_;
        if (fifo.size() == 28) {
            check(fifo.data());
            fifo.clear();
        }
    }

  private:
    uint64_t written_ = 0, last_full_ = 0;

    void check(const uint8_t *f)
    {
        ++frames_seen;
        if (f[3] != 16)
            return;
        auto field = [](uint8_t hi, uint8_t lo) {
            const int m = ((hi & 0x7f) << 8) | lo;
            return (hi & 0x80) ? -m : m;
        };
        const int fx = field(f[4], f[5]), fy = field(f[6], f[7]);
        if (std::abs(fx) > 2047 || std::abs(fy) > 2047)
            ++oversized;
        sum_x += fx;
        sum_y += fy;
    }
};

class EngineFuzz : public ModuleSlotTest<FuzzedModule, 4> {};

TEST_F(EngineFuzz, AnyCallInAnyOrderStaysSafeAndLeavesTheEngineSound)
{
    sim().tracing = false;
    constexpr unsigned char c = card_no;
    for (uint64_t seed = 1; seed <= 400; ++seed) {
        Arguments arg(seed);
        I4053_REGISTRATION(c, 0);
        for (int step = 0; step < 40; ++step) {
            const uint64_t frames_before = module->frames_seen;
            switch (arg.pick(14)) {
            case 0:
                I4053_INTP_LINE02(arg.card(c), arg.coordinate(), arg.coordinate(), arg.speed(),
                                  arg.small(3));
                break;
            case 1:
                I4053_INTP_CIRCLE02(arg.card(c), arg.coordinate(), arg.coordinate(), arg.small(3),
                                    arg.speed(), arg.small(3));
                break;
            case 2:
                I4053_INTP_ARC02(arg.card(c), arg.coordinate(), arg.coordinate(), arg.coordinate(),
                                 arg.small(3), arg.speed(), arg.small(3));
                break;
            case 3:
                I4053_LINE_CORE(arg.card(c), arg.coordinate(), arg.coordinate(), arg.speed(),
                                arg.small(2));
                break;
            case 4:
                I4053_CIRCLE_CORE(arg.card(c), arg.coordinate(), arg.coordinate(), arg.small(3),
                                  arg.speed(), arg.small(2));
                break;
            case 5:
                I4053_ARC_CORE(arg.card(c), arg.coordinate(), arg.coordinate(), arg.coordinate(),
                               arg.small(3), arg.speed(), arg.small(2));
                break;
            case 6: I4053_INTP_PROFILE(arg.card(c)); break;
            case 7: I4053_INTP_PROFILE_CSPD(arg.speed()); break;
            case 8: intp_state_machine(); break;
            case 9: I4053_GET_CARD(arg.card(c)); break;
            case 10:
                I4053_SET_VAR(c, arg.byte(), arg.byte(), arg.speed() % 300, arg.speed() % 3000);
                break;
            case 11: I4053_STOP_X(c); break;
            case 12: I4053_REGISTRATION(arg.card(c), 0); break;
            default: {
                const unsigned char pending = I4053_INTP_STOP();
                EXPECT_EQ(pending, sys.kind != 0);
            }
            }
            // No call runs away: a pass ends at the first full FIFO.
            ASSERT_LT(module->frames_seen - frames_before, 10'000u) << "seed " << seed;
        }
        EXPECT_EQ(module->oversized, 0u) << "seed " << seed;
        EXPECT_EQ(slotio::motion::fifo_timeouts, 0u) << "seed " << seed;

        // Whatever came before, a new path runs exactly to its target.
        const long x = static_cast<long>(arg.pick(200001)) - 100000;
        const long y = (static_cast<long>(arg.pick(200001)) - 100000) | 1;
        const unsigned speed = 1000 + static_cast<unsigned>(arg.pick(4000));
        const long r =
            static_cast<long>(std::hypot(x, y) / 2) + 1 + static_cast<long>(arg.pick(1000));
        const unsigned kind = static_cast<unsigned>(arg.pick(3));
        module->sum_x = module->sum_y = 0;
        switch (kind) {
        case 0: I4053_INTP_LINE02(c, x, y, speed, arg.small(2)); break;
        case 1: I4053_INTP_CIRCLE02(c, x, y, arg.small(2), speed, arg.small(2)); break;
        default: I4053_INTP_ARC02(c, x, y, arg.pick(2) ? r : -r, arg.small(2), speed, arg.small(2));
        }
        ASSERT_NE(sys.kind, 0) << "seed " << seed;
        for (int pass = 0; pass < 1'000'000 && I4053_INTP_STOP(); ++pass) {
        }
        ASSERT_EQ(sys.kind, 0) << "seed " << seed;
        const auto target = kind == 1 ? std::make_pair(0l, 0l) : std::make_pair(x, y);
        EXPECT_EQ(std::make_pair(module->sum_x, module->sum_y), target) << "seed " << seed;
        EXPECT_EQ(module->oversized, 0u) << "seed " << seed;
    }
}

} // namespace
