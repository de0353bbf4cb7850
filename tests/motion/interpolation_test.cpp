// The software interpolation engine: exact segment sequences of lines,
// circles and arcs, geometric properties over many paths, and the pumping
// of a path through a FIFO that fills.
#include "support/motion_fixture.h"

#include <cmath>

using namespace slotio_test;
using slotio::sys;

namespace {

// Returns at most the leading n segments; std::min keeps begin() + n inside the vector when n
// exceeds its size, so a short path yields all of it.
Segments first(const Segments &s, size_t n)
{
    return Segments(s.begin(), s.begin() + std::min(n, s.size()));
}

using Interpolation = PathTest;

TEST_F(Interpolation, ShortLinesRunAtTheLowSpeed)
{
    // At speed 100 a 25-pulse line moves 10 per segment and the last segment carries the
    // remainder, 10 + 10 + 5 = 25.
    EXPECT_EQ(line(25, 0, 100), (Segments{{10, 0}, {10, 0}, {5, 0}}));
    // A remainder equal to the low speed ends the profile one segment late.
    EXPECT_EQ(line(30, 0, 100), (Segments{{10, 0}, {10, 0}, {10, 0}, {0, 0}}));
}

TEST_F(Interpolation, TrapezoidalProfile)
{
    // The profile rises one step per segment, holds, then falls: 1+2+3+4+5+6 = 21, then
    // 6+5+4+2+1+1 = 19, so the segments sum to exactly 40.
    EXPECT_EQ(line(40, 0, 100), (Segments{{1, 0},
                                          {2, 0},
                                          {3, 0},
                                          {4, 0},
                                          {5, 0},
                                          {6, 0},
                                          {6, 0},
                                          {5, 0},
                                          {4, 0},
                                          {2, 0},
                                          {1, 0},
                                          {1, 0}}));
}

TEST_F(Interpolation, SlantedLineCarriesTheShortAxisRemainder)
{
    const Segments s = line(1000, -300, 100);
    // The asked speed of 100 is scaled to the long axis: 100 × 1000 / hypot(1000, 300) ≈ 95.8,
    // truncated to 95.
    EXPECT_EQ(slotio::High_Speed, 95u);
    // The short axis steps unevenly (0, 0, -1, -2, -1, -2) because each segment carries forward
    // the fraction it could not send, so the short-axis total stays exact.
    EXPECT_EQ(first(s, 6), (Segments{{1, 0}, {2, 0}, {3, -1}, {4, -2}, {5, -1}, {6, -2}}));
    EXPECT_EQ(s.size(), 62u);
    EXPECT_EQ(sum(s), std::make_pair(1000l, -300l));
}

TEST_F(Interpolation, ConstantSegments)
{
    // At constant speed 300, the 1000-pulse line is three full segments plus a last one of 100: 3
    // × 300 + 100 = 1000.
    EXPECT_EQ(line(1000, 0, 300, 1), (Segments{{300, 0}, {300, 0}, {300, 0}, {100, 0}}));
}

TEST_F(Interpolation, TopSpeedIsConvertedToTheLongAxis)
{
    I4053_SET_VAR(card_no, 10, 1, 1, 100);
    // Y is the long axis of the 3-4-5 line, and the segments still sum to (3, 4).
    EXPECT_EQ(line(3, 4, 2040), (Segments{{0, 1}, {2, 2}, {1, 1}}));
    // 1632 is 2040 × 4/5, the long axis's share of the 3-4-5 line's length.
    EXPECT_EQ(slotio::High_Speed, 1632u);
}

TEST_F(Interpolation, LargeAccelerationStepGivesOneSegment)
{
    // With these settings the acceleration step is large enough that each line below is sent whole
    // in a single segment.
    I4053_SET_VAR(card_no, 10, 100, 10, 2047);
    EXPECT_EQ(line(60, 0, 2000), (Segments{{60, 0}}));
    EXPECT_EQ(line(100, 0, 2000), (Segments{{100, 0}}));
}

// Pairs a case label for failure messages with a plain function pointer; the lambdas below capture
// nothing, so they convert to that pointer.
struct Refused {
    const char *name;
    void (*start)();
};

TEST_F(Interpolation, PathsThatCannotRunAreRefusedAtSetUp)
{
    // constexpr lets the capture-free lambdas below read the card number without capturing it,
    // which keeps them convertible to Refused::start.
    constexpr unsigned char c = card_no;
    const Refused cases[] = {
        {"line to (0, 0)", [] { I4053_INTP_LINE02(c, 0, 0, 100, 0); }},
        {"speed 0", [] { I4053_INTP_LINE02(c, 100, 50, 0, 0); }},
        {"speed 1 on a slanted line", [] { I4053_INTP_LINE02(c, 100, 50, 1, 0); }},
        {"constant speed 0", [] { I4053_INTP_LINE02(c, 100, 0, 0, 1); }},
        {"circle around (0, 0)", [] { I4053_INTP_CIRCLE02(c, 0, 0, 1, 100, 0); }},
        {"circle at speed 0", [] { I4053_INTP_CIRCLE02(c, 100, 0, 1, 0, 0); }},
        {"arc r 0", [] { I4053_INTP_ARC02(c, 100, 0, 0, 0, 100, 0); }},
        {"arc chord too long", [] { I4053_INTP_ARC02(c, 1000, 1000, 700, 0, 100, 0); }},
        {"arc dir 2", [] { I4053_INTP_ARC02(c, 100, 0, 100, 2, 100, 0); }},
        {"arc constant speed 0", [] { I4053_INTP_ARC02(c, 100, 0, 100, 1, 0, 1); }},
    };
    // Each case starts from an empty FIFO, so any frame found afterwards could only come from that
    // case's set-up.
    for (const Refused &r : cases) {
        module->fifo.clear();
        r.start();
        EXPECT_EQ(sys.kind, 0) << r.name;
        // A refused path leaves nothing pending: the pump returns 0 and sends nothing.
        EXPECT_EQ(I4053_INTP_STOP(), 0) << r.name;
        EXPECT_TRUE(module->fifo.empty()) << r.name;
    }
}

TEST_F(Interpolation, SpeedOneIsEnoughOnAnAxis)
{
    // Unlike the slanted line refused at speed 1 above, a line along a single axis runs at speed 1
    // and still lands exactly on -15.
    const Segments s = line(0, -15, 1, 0);
    EXPECT_EQ(sum(s), std::make_pair(0l, -15l));
}

TEST_F(Interpolation, CardNeverRegisteredHasNoProfile)
{
    // An unregistered card's record is all zero: no acceleration step.
    constexpr unsigned char other = 5;
    // Slot 5 gets its own recording module and is opened, but it never receives profile settings
    // the way card_no does.
    controller.install(other, std::make_unique<RecordingMotionModule>());
    ASSERT_EQ(Open_Slot(other), 0);
    I4053_INTP_LINE02(other, 100, 0, 100, 0);
    EXPECT_EQ(sys.kind, 0);
    // Constant segments need no profile settings.
    I4053_INTP_LINE02(other, 100, 0, 60, 1);
    // A non-zero kind shows the constant-speed path was accepted, whereas the profiled line above
    // left kind at 0.
    EXPECT_EQ(sys.kind, 2);
}

TEST_F(Interpolation, ConstantSpeedAboveTheSegmentLimitLosesNothing)
{
    // 5000 per segment is above the 2047 per-axis limit, so segments are clipped and the path
    // needs more of them.
    const Segments s = line(10000, -7000, 5000, 1);
    for (const auto &[a, b] : s) {
        EXPECT_LE(std::abs(a), 2047);
        EXPECT_LE(std::abs(b), 2047);
    }
    // The long axis is clipped to 2047, and the short axis gets 2047 × 7000 / 10000 ≈ 1432.9,
    // truncated to -1432.
    EXPECT_EQ(s.front(), std::make_pair(2047, -1432));
    EXPECT_EQ(sum(s), std::make_pair(10000l, -7000l));
    const Segments c = circle(3000, 0, 1, 4000, 1);
    EXPECT_EQ(sum(c), std::make_pair(0l, 0l));
    for (const auto &[a, b] : c) {
        EXPECT_LE(std::abs(a), 2047);
        EXPECT_LE(std::abs(b), 2047);
    }
}

TEST_F(Interpolation, CircleAroundAPointOnTheXAxis)
{
    const Segments ccw = circle(500, 0, 1, 100);
    // The radius is the distance from the start point, the origin, to the centre (500, 0).
    EXPECT_EQ(slotio::radius, 500.0);
    // 3141 is the truncated circumference, 2π × 500 ≈ 3141.6.
    EXPECT_EQ(slotio::total_pulse, 3141u);
    EXPECT_EQ(ccw.size(), 111u);
    // Counter-clockwise travel around (500, 0) from the origin first moves toward negative y, and
    // the first segment is empty.
    EXPECT_EQ(first(ccw, 4), (Segments{{0, 0}, {0, -2}, {0, -3}, {0, -4}}));
    EXPECT_EQ(sum(ccw), std::make_pair(0l, 0l));
    const Segments cw = circle(500, 0, 0, 100);
    EXPECT_EQ(first(cw, 4), (Segments{{0, 0}, {0, 2}, {0, 3}, {0, 4}}));
    EXPECT_EQ(sum(cw), std::make_pair(0l, 0l));
}

TEST_F(Interpolation, CircleAroundAPointOnTheYAxis)
{
    I4053_INTP_CIRCLE02(card_no, 0, 100, 1, 100, 0);
    // The start angle is that of the origin seen from the centre (0, 100), which is straight down,
    // -π/2.
    EXPECT_EQ(slotio::theta, -1.570796327);
    // 628 is 2π × 100 ≈ 628.3, truncated.
    EXPECT_EQ(slotio::total_pulse, 628u);
    pump();
    EXPECT_EQ(sum(module->segments()), std::make_pair(0l, 0l));
}

TEST_F(Interpolation, CircleAtConstantSpeed)
{
    const Segments s = circle(100, 0, 1, 50, 1);
    // A circumference of about 628 at 50 per segment gives 628 / 50 ≈ 12.6, hence 13 segments.
    EXPECT_EQ(s.size(), 13u);
    EXPECT_EQ(first(s, 3), (Segments{{12, -47}, {33, -37}, {47, -15}}));
    EXPECT_EQ(sum(s), std::make_pair(0l, 0l));
}

TEST_F(Interpolation, QuarterArcs)
{
    const Segments cw = arc(1000, 1000, 1000, 0, 100);
    // A clockwise shorter arc from the origin to (1000, 1000) with radius 1000 has its centre at
    // (1000, 0).
    EXPECT_NEAR(slotio::xc, 1000, 1e-6);
    EXPECT_NEAR(slotio::yc, 0, 1e-6);
    // A quarter turn at radius 1000 is 2π × 1000 / 4 ≈ 1570.8 pulses, truncated to 1570.
    EXPECT_EQ(slotio::total_pulse, 1570u);
    EXPECT_EQ(cw.size(), 77u);
    EXPECT_EQ(first(cw, 3), (Segments{{0, 0}, {0, 2}, {0, 3}}));
    EXPECT_EQ(sum(cw), std::make_pair(1000l, 1000l));

    const Segments ccw = arc(1000, 1000, 1000, 1, 100);
    // Reversing the direction moves the centre to the other side of the chord, (0, 1000).
    EXPECT_NEAR(slotio::xc, 0, 1e-6);
    EXPECT_NEAR(slotio::yc, 1000, 1e-6);
    EXPECT_EQ(first(ccw, 3), (Segments{{0, 0}, {2, 0}, {3, 0}}));
    EXPECT_EQ(sum(ccw), std::make_pair(1000l, 1000l));
}

TEST_F(Interpolation, LongerArcWithNegativeRadius)
{
    // The negative radius selects the longer arc, so with dir 0 the centre is (0, 1000) rather
    // than the (1000, 0) of the positive clockwise case.
    const Segments s = arc(1000, 1000, -1000, 0, 100);
    EXPECT_NEAR(slotio::xc, 0, 1e-6);
    EXPECT_NEAR(slotio::yc, 1000, 1e-6);
    // Three quarters of the circumference: 0.75 × 2π × 1000 ≈ 4712.4.
    EXPECT_EQ(slotio::total_pulse, 4712u);
    EXPECT_EQ(s.size(), 134u);
    EXPECT_EQ(sum(s), std::make_pair(1000l, 1000l));
}

TEST_F(Interpolation, HalfTurnAndDegenerateArcs)
{
    // A chord of 200 equals the diameter, so the centre is the chord's midpoint (100, 0) and the
    // path is a half turn of π × 100 ≈ 314 pulses.
    const Segments half = arc(200, 0, 100, 0, 100);
    EXPECT_NEAR(slotio::xc, 100, 1e-6);
    EXPECT_NEAR(slotio::yc, 0, 1e-4);
    EXPECT_EQ(slotio::total_pulse, 314u);
    EXPECT_EQ(sum(half), std::make_pair(200l, 0l));

    // An arc to its own start point with a positive radius is a single empty segment.
    EXPECT_EQ(arc(0, 0, 100, 0, 100), (Segments{{0, 0}}));
    // With a negative radius the same zero chord becomes a full circle, 628 pulses, closing at the
    // origin.
    const Segments full = arc(0, 0, -100, 0, 100);
    EXPECT_EQ(slotio::total_pulse, 628u);
    EXPECT_EQ(sum(full), std::make_pair(0l, 0l));
    EXPECT_GT(full.size(), 10u);
}

// ---- Geometry over many paths ---------------------------------------------

void expect_bounded(const Segments &s, const std::string &what)
{
    // An ASSERT failure inside this helper returns only from the helper, so the calling test
    // carries on to its own checks.
    for (const auto &[a, b] : s) {
        ASSERT_LE(std::abs(a), 2047) << what;
        ASSERT_LE(std::abs(b), 2047) << what;
    }
}

TEST_F(Interpolation, LinesInEveryDirectionLandExactlyAndHugTheLine)
{
    sim().tracing = false;
    const long ends[][2] = {
        {1000, 0},  {1000, 300},   {300, 1000},    {0, 1000},  {-300, 1000}, {-1000, 300},
        {-1000, 0}, {-1000, -300}, {-300, -1000},  {0, -1000}, {300, -1000}, {1000, -300},
        {777, 777}, {1, 5000},     {12345, -6789}, {-2, 1},    {5000, 4999}};
    for (unsigned char cs : {0, 1}) {
        // 3000 exceeds the 2047 per-segment limit, and 3 is far below the usual speeds, so both
        // extremes are covered.
        for (unsigned speed : {3u, 100u, 2040u, 3000u}) {
            for (const auto &e : ends) {
                const std::string what = "to (" + std::to_string(e[0]) + ", " +
                                         std::to_string(e[1]) + ") speed " + std::to_string(speed) +
                                         " const " + std::to_string(cs);
                const Segments s = line(e[0], e[1], speed, cs);
                expect_bounded(s, what);
                ASSERT_EQ(sum(s), std::make_pair(e[0], e[1])) << what;
                // Every point reached lies within one pulse of the ideal line
                // on the short axis, measured at the same long-axis point.
                const bool x_long = std::labs(e[0]) > std::labs(e[1]);
                long px = 0, py = 0;
                for (const auto &[a, b] : s) {
                    px += a;
                    py += b;
                    // For (1000, 300), after px = 100 the ideal y is 30, so py must lie strictly
                    // between 29 and 31.
                    const double err = x_long ? py - static_cast<double>(px) * e[1] / e[0]
                                              : px - static_cast<double>(py) * e[0] / e[1];
                    ASSERT_LT(std::fabs(err), 1.0) << what;
                }
            }
        }
    }
}

// Reached points stay within one pulse per axis of the circle around (cx, cy).
void expect_on_circle(const Segments &s, double cx, double cy, double r, const std::string &what)
{
    // Positions are accumulated from the origin, where every path here starts.
    long px = 0, py = 0;
    for (const auto &[a, b] : s) {
        px += a;
        py += b;
        const double dist = std::hypot(px - cx, py - cy);
        // An error of up to one pulse on each axis can move a point √2 from the circle; 1e-9
        // absorbs floating-point rounding.
        ASSERT_LT(std::fabs(dist - r), std::sqrt(2.0) + 1e-9) << what;
    }
}

TEST_F(Interpolation, CirclesCloseExactlyAndStayOnTheCircle)
{
    sim().tracing = false;
    // Each circle passes through the origin, so its radius is the centre's distance from it: for
    // (3, 4) the radius is 5.
    const long centres[][2] = {{500, 0}, {0, 100}, {-300, 400}, {70, -70}, {3, 4}, {-2500, -10}};
    for (unsigned char cs : {0, 1}) {
        for (unsigned char dir : {0, 1}) {
            for (unsigned speed : {5u, 100u, 2040u}) {
                for (const auto &c : centres) {
                    const std::string what = "around (" + std::to_string(c[0]) + ", " +
                                             std::to_string(c[1]) + ") dir " + std::to_string(dir) +
                                             " speed " + std::to_string(speed) + " const " +
                                             std::to_string(cs);
                    const Segments s = circle(c[0], c[1], dir, speed, cs);
                    expect_bounded(s, what);
                    ASSERT_EQ(sum(s), std::make_pair(0l, 0l)) << what;
                    expect_on_circle(s, c[0], c[1], std::hypot(c[0], c[1]), what);
                    // The direction of travel: the angle turns the asked way, once.
                    double turned = 0;
                    long px = 0, py = 0;
                    for (const auto &[a, b] : s) {
                        // The angle is taken before and after each segment around the same centre.
                        const double before = std::atan2(py - c[1], px - c[0]);
                        px += a;
                        py += b;
                        turned +=
                            std::remainder(std::atan2(py - c[1], px - c[0]) - before, 2 * M_PI);
                    }
                    // (A circle that one segment covers whole turns by nothing.)
                    if (s.size() >= 8) {
                        // dir 1 must give one full counter-clockwise turn (+2π) and dir 0 one
                        // clockwise turn (-2π).
                        EXPECT_NEAR(turned, dir ? 2 * M_PI : -2 * M_PI, 0.05) << what;
                    }
                }
            }
        }
    }
}

TEST_F(Interpolation, ArcsEndExactlyOnTheirCircle)
{
    sim().tracing = false;
    const long ends[][2] = {{1000, 1000}, {200, 0}, {-500, 300}, {0, -800}, {-100, -100}, {1, 0}};
    for (long rsign : {1, -1}) {
        for (unsigned char dir : {0, 1}) {
            for (unsigned char cs : {0, 1}) {
                for (const auto &e : ends) {
                    const double chord = std::hypot(e[0], e[1]);
                    // The radius is always longer than half the chord, so the arc can be built:
                    // for (1000, 1000), chord 1414.2 gives ceil(707.6) + 50 = 758.
                    const long r = rsign * static_cast<long>(std::ceil(chord / 2 + 0.5) + 50);
                    const std::string what = "to (" + std::to_string(e[0]) + ", " +
                                             std::to_string(e[1]) + ") r " + std::to_string(r) +
                                             " dir " + std::to_string(dir) + " const " +
                                             std::to_string(cs);
                    const Segments s = arc(e[0], e[1], r, dir, 100, cs);
                    expect_bounded(s, what);
                    ASSERT_EQ(sum(s), std::make_pair(e[0], e[1])) << what;
                    // The centre, found independently: beside the chord's
                    // midpoint, right of it for a clockwise shorter arc or a
                    // counter-clockwise longer one.
                    const double rad = std::labs(r), h = std::sqrt(rad * rad - chord * chord / 4);
                    const double ux = e[0] / chord, uy = e[1] / chord;
                    const bool right = (r > 0) == (dir == 0);
                    const double side = right ? 1 : -1;
                    // (uy, -ux) is the chord's direction turned right, so for (200, 0) a
                    // right-side centre is (100, -113.1).
                    const double cx = e[0] / 2.0 + side * h * uy, cy = e[1] / 2.0 - side * h * ux;
                    expect_on_circle(s, cx, cy, rad, what);
                    // Shorter arc: less than half a turn of path; longer: more.
                    double length = 0;
                    for (const auto &[a, b] : s)
                        length += std::hypot(a, b);
                    if (r > 0) {
                        // The bound on the shorter arc gets an allowance of 2 per segment for
                        // pulse rounding; the longer arc's lower bound gets a fixed allowance of
                        // 2.
                        EXPECT_LE(length, M_PI * rad + 2 * s.size()) << what;
                    } else {
                        EXPECT_GE(length, M_PI * rad - 2) << what;
                    }
                }
            }
        }
    }
}

// ---- Pumping ---------------------------------------------------------------

TEST_F(Interpolation, FullFifoEndsThePassAfterThatFrame)
{
    // The module shows its FIFO full once after every fifth frame.
    size_t last_full = 0;
    // The callback gets the bytes sent so far, in 28-byte frames; at each multiple of 140 bytes
    // (five frames) it drops FIFO_READY once, and last_full stops it reporting full again at the
    // same count, which would stall the pump forever.
    module->status_fn = [&](size_t bytes) -> uint8_t {
        if (bytes > 0 && bytes % (5 * 28) == 0 && bytes != last_full) {
            last_full = bytes;
            return slotio::INTP_BUSY;
        }
        return slotio::FIFO_READY | slotio::INTP_BUSY;
    };
    I4053_INTP_LINE02(card_no, 1000, -300, 100, 0);
    std::vector<size_t> frames_after_pass;
    // Each call is one pumping pass, and a non-zero result means the path is still pending, so the
    // frame count is recorded after every pass.
    while (I4053_INTP_STOP())
        frames_after_pass.push_back(module->fifo.size() / 28);
    frames_after_pass.push_back(module->fifo.size() / 28);
    // Each pass sends five frames more, and the sixth frame of a pass waits.
    ASSERT_GE(frames_after_pass.size(), 2u);
    EXPECT_EQ(frames_after_pass[0], 6u);
    // The second pass ends after 6 + 5 = 11 frames.
    EXPECT_EQ(frames_after_pass[1], 11u);
    const Segments s = module->segments();
    // Splitting the path across passes changes neither the segments nor their total; they match
    // the single-run line above.
    EXPECT_EQ(s.size(), 62u);
    EXPECT_EQ(sum(s), std::make_pair(1000l, -300l));
}

TEST_F(Interpolation, StopBetweenPumpsEndsThePath)
{
    module->script = {};
    size_t calls = 0;
    // The FIFO shows full only when exactly three frames have been sent and on odd-numbered calls,
    // so the first pass stops with the path still pending.
    module->status_fn = [&](size_t bytes) -> uint8_t {
        ++calls;
        return (bytes == 28 * 3 && calls % 2) ? slotio::INTP_BUSY
                                              : slotio::FIFO_READY | slotio::INTP_BUSY;
    };
    I4053_INTP_LINE02(card_no, 1000, 0, 100, 0);
    EXPECT_EQ(I4053_INTP_STOP(), 1);
    const size_t sent = module->fifo.size();
    // The status callback is removed and the FIFO and trace are cleared, so only what follows the
    // stop is recorded.
    module->status_fn = nullptr;
    I4053_STOP_X(card_no);
    module->fifo.clear();
    sim().clear();
    // After I4053_STOP_X the pending path is gone: the pump returns 0 and sends no frame.
    EXPECT_EQ(I4053_INTP_STOP(), 0);
    EXPECT_TRUE(module->fifo.empty());
    ASSERT_EQ(sim().trace.size(), 1u); // the status read of register 1 only
    EXPECT_EQ(sim().trace[0].sent[6], 1u);
    EXPECT_GT(sent, 0u);
}

TEST_F(Interpolation, ModuleNoLongerInterpolatingDropsThePath)
{
    // Two frames (56 bytes) fill the FIFO, and the status then lacks INTP_BUSY.
    module->status_fn = [](size_t bytes) -> uint8_t {
        // FIFO full after two frames, and the module reports no interpolation.
        return bytes == 56 ? 0 : slotio::FIFO_READY;
    };
    module->script = {};
    I4053_INTP_LINE02(card_no, 1000, 0, 100, 0);
    sim().tracing = false;
    // Seeing the module not busy, the pump drops the path instead of waiting, so nothing stays
    // pending.
    EXPECT_EQ(I4053_INTP_STOP(), 0);
    EXPECT_EQ(sys.kind, 0);
}

TEST_F(Interpolation, GetCardPumpsOnlyForARegisteredCard)
{
    I4053_INTP_LINE02(card_no, 25, 0, 100, 0);
    // Pumping a card that was never registered sends nothing to card_no's module.
    I4053_GET_CARD(5); // not registered
    EXPECT_TRUE(module->fifo.empty());
    I4053_GET_CARD(card_no);
    // Pumping the registered card sends the whole short path in one go, after which nothing is
    // pending.
    EXPECT_EQ(module->segments(), (Segments{{10, 0}, {10, 0}, {5, 0}}));
    EXPECT_EQ(sys.kind, 0);
}

TEST_F(Interpolation, NewPathReplacesThePendingOne)
{
    I4053_INTP_LINE02(card_no, 1000, 0, 100, 0);
    // The second set-up replaces the 1000-pulse line before any of it is pumped, so only the
    // 25-pulse segments reach the module.
    I4053_INTP_LINE02(card_no, 25, 0, 100, 0);
    pump();
    EXPECT_EQ(module->segments(), (Segments{{10, 0}, {10, 0}, {5, 0}}));
}

TEST_F(Interpolation, AbandonedSegmentFrameDropsThePath)
{
    I4053_INTP_LINE02(card_no, 1000, 0, 100, 0);
    // With status 0 the module never accepts the frame, so the state machine gives up on it.
    module->status = 0; // never ready again
    sim().tracing = false;
    EXPECT_EQ(intp_state_machine(), 0);
    EXPECT_EQ(sys.kind, 0);
    // Abandoning the frame counts as exactly one FIFO timeout.
    EXPECT_EQ(slotio::motion::fifo_timeouts, 1u);
}

} // namespace
