/*
 * Models the motion module. Bytes written to register 1 enter a byte FIFO. MotionEngine pumps them
 * out into a frame hunter, checks each 28-byte frame with frame_fault and parameter_fault, and
 * executes accepted frames as timed motions, continuous jogs or settings. Time moves only when a
 * caller passes `now`: each public entry first calls advance, which finishes every motion whose
 * end has passed at that end time and pumps more bytes, so the FIFO drains at the pace of motion.
 * Stop-all is caught at the FIFO's input through a ring holding the last 28 bytes written.
 * Finished, abandoned and stopped motions record points on a path that path_svg draws, and
 * MotionModule runs the engine on the controller's clock.
 */
#include "sim/kinds/motion/motion_module.h"

#include "slot/module_catalogue.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace pacsim {
namespace {

// The three bytes that open each copy; hunt matches them one at a time, indexing this array with
// the number of start bytes already held.
constexpr uint8_t sync_bytes[3] = {0x00, 0x55, 0xaa};
// Three sync bytes, the code, p1 to p8, the check byte and the sequence number make 14, so a frame
// is two copies, 28 bytes.
constexpr size_t copy_size = 14;
constexpr int max_sequence = 80;
// Speed 10 for 2500 us moves an axis 25 pulses, since jog_position divides by this period.
constexpr int64_t jog_period_us = 1000; // continuous-move speeds are pulses per millisecond

// Command codes.
enum : uint8_t {
    cmd_reset_fifo = 0,
    cmd_lsp_org = 1,
    cmd_hsp_org = 2,
    cmd_hsd_org = 3,
    cmd_lsp_pulse_move = 4,
    cmd_hsp_pulse_move = 5,
    cmd_lsp_move = 6,
    cmd_hsp_move = 7,
    cmd_csp_move = 8,
    cmd_slow_down = 9,
    cmd_slow_stop = 10,
    cmd_intp_pulse = 16,
    cmd_intp_line = 17,
    cmd_set_var = 32,
    cmd_set_defdir = 33,
    cmd_set_mode = 34,
    cmd_set_servo_on = 35,
    cmd_set_nc = 37,
    cmd_reset_system = 48,
    cmd_stop_axis = 49,
    cmd_stop_all = 50,
};

constexpr int axis_x = 1, axis_y = 2; // axis codes, also the bits of an axes mask

bool starts_frame(const uint8_t *copy)
{
    return copy[0] == sync_bytes[0] && copy[1] == sync_bytes[1] && copy[2] == sync_bytes[2];
}

// Callers pass at most three values; snprintf ignores those the format does not name, and cuts
// text longer than 95 characters.
std::string format(const char *fmt, unsigned a, unsigned b = 0, unsigned c = 0)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, fmt, a, b, c);
    return buf;
}

// Why the 28 bytes at `f` are no acceptable frame, or "" when they are.
std::string frame_fault(const uint8_t *f)
{
    // a is the first copy and b the second; the checks run in a fixed order and the first one that
    // fails is the one reported.
    const uint8_t *a = f, *b = f + copy_size;
    if (!starts_frame(a))
        return "first copy does not start 00 55 AA";
    if (!starts_frame(b))
        return format("second copy starts %02X %02X %02X, not 00 55 AA", b[0], b[1], b[2]);
    // The check covers the code and p1 to p8 (bytes 3 to 11). For example, code 0x10 with p1 0x01
    // and the rest 0 gives 0x11, so the second copy's check must be 0xEE.
    uint8_t check = 0;
    for (int i = 3; i <= 11; ++i)
        check ^= a[i];
    if (a[12] != check)
        return format("check byte 0x%02x, expected 0x%02x", a[12], check);
    for (int i = 3; i <= 11; ++i)
        if (a[i] != b[i])
            return format("copies differ in byte %u (0x%02x, 0x%02x)", static_cast<unsigned>(i),
                          a[i], b[i]);
    const uint8_t complement = static_cast<uint8_t>(~check);
    if (b[12] != complement)
        return format("second check byte 0x%02x, expected 0x%02x", b[12], complement);
    // The number is checked only within this frame, never against the previous frame's.
    if (a[13] != b[13])
        return format("sequence numbers %u and %u differ", a[13], b[13]);
    if (a[13] < 1 || a[13] > max_sequence)
        return format("sequence number %u outside 1 to 80", a[13]);
    return "";
}

// 16-bit and 32-bit sign and magnitude, most significant byte first.
int64_t sign_magnitude16(const uint8_t *p)
{
    // For example, bytes 80 05 give -5 and 00 05 give 5; 80 00 is a negative zero and gives 0. The
    // largest magnitude is 32767.
    const int64_t m = (p[0] & 0x7f) << 8 | p[1];
    return (p[0] & 0x80) ? -m : m;
}

int64_t sign_magnitude32(const uint8_t *p)
{
    // The top byte loses its sign bit, so the magnitude reaches at most 0x7FFFFFFF, and the result
    // fits in int64_t either way.
    const int64_t m = int64_t(p[0] & 0x7f) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    return (p[0] & 0x80) ? -m : m;
}

uint32_t big_endian32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint16_t big_endian16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

int64_t magnitude(int64_t v) { return v < 0 ? -v : v; }

constexpr uint32_t max_step = 2047;      // a segment's step per axis, a continuous move's speed
constexpr uint32_t max_line = 524287;    // a hardware line's travel per axis
constexpr uint32_t max_slow_speed = 200; // the low speed and the acceleration step

// Why the parameters of a well-formed frame are out of the command's range,
// or "" when the module takes them.
std::string parameter_fault(const uint8_t *f)
{
    // With p = f + 4, p[i - 1] is parameter byte p`i`; every message is prefixed with the command
    // code.
    const unsigned code = f[3];
    const uint8_t *p = f + 4; // p1 to p8
    auto fault = [code](const char *fmt, unsigned a, unsigned b = 0) {
        return format("code %u: ", code) + format(fmt, a, b);
    };
    // The bytes from p`first` on are not used by the command: they are 0.
    auto unused_from = [&](unsigned first) -> std::string {
        for (unsigned i = first; i <= 8; ++i)
            if (p[i - 1] != 0)
                return fault("unused parameter byte p%u is 0x%02x, not 0", i, p[i - 1]);
        return "";
    };
    // Axis byte: bit 4 the direction, bits 0-1 the axes.
    auto axis_byte = [&](unsigned first_unused) -> std::string {
        // Only bits 4, 1 and 0 may be set; 0x11, for instance, selects X with bit 4 set, which
        // execute reads as the negative direction.
        if (p[0] & ~0x13u)
            return fault("axis byte 0x%02x sets bits other than 4, 1 and 0", p[0]);
        return unused_from(first_unused);
    };
    // Axis code or pair byte: bits 0-1 only.
    auto two_bits = [&](const char *what) -> std::string {
        if (p[0] & ~0x03u)
            return fault(what, p[0]);
        return unused_from(2);
    };
    // Each case names the first parameter byte the command leaves unused. A low-speed pulse move,
    // for instance, uses p1 for the axes and p2 to p5 for its 32-bit count, so p6 onwards must be
    // zero.
    switch (code) {
    case cmd_reset_fifo:
    case cmd_reset_system:
    case cmd_stop_all: return unused_from(1);
    case cmd_lsp_org:
    case cmd_hsp_org:
    case cmd_hsd_org:
    case cmd_lsp_move:
    case cmd_hsp_move: return axis_byte(2);
    case cmd_lsp_pulse_move: return axis_byte(6);
    case cmd_hsp_pulse_move: return axis_byte(8);
    case cmd_csp_move:
        // The speed sits in p2 and p3; 0 is taken here, and execute turns it into the low speed.
        if (big_endian16(p + 1) > max_step)
            return fault("speed %u above 2047", big_endian16(p + 1));
        return axis_byte(4);
    case cmd_slow_down:
    case cmd_slow_stop:
    case cmd_stop_axis: return two_bits("axis code 0x%02x above 3");
    case cmd_intp_pulse:
        // X is in p1 and p2, Y in p3 and p4, both sign and magnitude; a magnitude up to 32767 can
        // be encoded, but one above 2047 is refused.
        for (unsigned axis = 0; axis < 2; ++axis) {
            const auto m = static_cast<unsigned>(magnitude(sign_magnitude16(p + 2 * axis)));
            if (m > max_step)
                return fault(axis ? "Y step %u above 2047" : "X step %u above 2047", m);
        }
        return unused_from(5);
    case cmd_intp_line:
        // X fills p1 to p4 and Y p5 to p8, so no byte is left unused to check.
        for (unsigned axis = 0; axis < 2; ++axis) {
            const auto m = static_cast<unsigned>(magnitude(sign_magnitude32(p + 4 * axis)));
            if (m > max_line)
                return fault(axis ? "Y travel %u above 524287" : "X travel %u above 524287", m);
        }
        return "";
    case cmd_set_var: {
        // For example, low 10 and high 10 is refused as "high speed 10 outside 11 to 2047",
        // because the high speed must exceed the low one.
        const unsigned low = big_endian16(p + 2), high = big_endian16(p + 4);
        if (p[0] == 0 || p[0] == 255)
            return fault("first setting %u outside 1 to 254", p[0]);
        if (p[1] == 0 || p[1] > max_slow_speed)
            return fault("acceleration step %u outside 1 to 200", p[1]);
        if (low == 0 || low > max_slow_speed)
            return fault("low speed %u outside 1 to 200", low);
        if (high <= low || high > max_step)
            return fault("high speed %u outside %u to 2047", high, low + 1);
        return unused_from(7);
    }
    case cmd_set_defdir:
    case cmd_set_mode:
    case cmd_set_servo_on: return two_bits("pair byte 0x%02x sets bits other than 1 and 0");
    case cmd_set_nc: return unused_from(2);
    // Unknown codes are refused here, so execute never sees them.
    default: return format("unknown command code %u", code);
    }
}

} // namespace

// ---- MotionEngine ----------------------------------------------------------

void MotionEngine::advance(int64_t now)
{
    // Each motion that ended before `now` is finished at its own end time, and the FIFO is pumped
    // from that time, so the next command starts where the last one ended. For example, with 1000
    // us segments started at 0 and advance(3500), the segments finish at 1000, 2000 and 3000, and
    // a fourth runs from 3000 to 4000.
    while (running_.kind != Kind::none && running_.end <= now) {
        const int64_t t = running_.end;
        finish(t);
        pump(t);
    }
    // Runs even when nothing was executing, so bytes that arrived while the module was idle are
    // taken now.
    pump(now);
}

void MotionEngine::write_fifo(uint8_t byte, int64_t now)
{
    // Advancing first lets the module take the bytes it has consumed by now, so the FIFO level is
    // current before the full check.
    advance(now);
    // Every lost byte is counted, but only the first of a run of overflows is logged; the next
    // byte that fits ends the run.
    if (fifo_.size() >= fifo_depth) {
        ++counters_.overflows;
        if (!overflowing_ && log)
            log(format("FIFO full (%u bytes): byte 0x%02x lost", static_cast<unsigned>(fifo_depth),
                       byte));
        overflowing_ = true;
        return;
    }
    overflowing_ = false;
    fifo_.push_back(byte);
    ++written_;
    // The byte lands in slot (written_ - 1) mod 28, so the ring always holds the last 28 bytes
    // that entered, whatever the hunter does with them.
    recent_[(written_ - 1) % frame_size] = byte;
    recent_len_ = std::min(recent_len_ + 1, frame_size);
    watch_input(now);
}

// Looks at the frame that the byte just written may have completed: a
// segment counts as waiting until the module takes it; a stop-all acts at
// once if the module has not taken it by itself.
void MotionEngine::watch_input(int64_t t)
{
    // The oldest byte sits in slot written_ mod 28, the slot after the newest. With written_ = 30,
    // the newest is in slot 1 and the rebuild starts at slot 2.
    std::array<uint8_t, frame_size> last{};
    bool complete = false;
    if (recent_len_ == frame_size) {
        for (size_t i = 0; i < frame_size; ++i)
            last[i] = recent_[(written_ + i) % frame_size];
        // Only the content of the last 28 bytes is checked, not whether they line up with the
        // hunter's framing; fewer than 28 bytes since a reset never count.
        complete = frame_fault(last.data()).empty() && parameter_fault(last.data()).empty();
    }
    // Holding written_ marks where this segment ends, so status shows INTP_BUSY while the segment
    // still waits in the FIFO.
    if (complete && last[3] == cmd_intp_pulse)
        queued_segments_.push_back(written_);
    // Pumping first lets an idle module take the stop-all frame itself. written_ > taken_ then
    // means its bytes are still queued behind a running command, and only that case needs the
    // immediate stop.
    pump(t);
    if (complete && last[3] == cmd_stop_all && written_ > taken_)
        stop_all_now(last, t);
}

size_t MotionEngine::discard_input()
{
    // Any pending stray run is reported before the parser state it came from is cleared.
    close_stray_run();
    const size_t discarded = fifo_.size() + frame_.size() + replay_.size();
    fifo_.clear();
    frame_.clear();
    replay_.clear();
    start_replayed_ = 0;
    // Marking every written byte as taken keeps later segment markers in step with taken_.
    taken_ = written_;
    queued_segments_.clear();
    // A stop-all must then arrive as 28 new bytes before the input watch can see it.
    recent_len_ = 0;
    return discarded;
}

void MotionEngine::stop_all_now(const std::array<uint8_t, frame_size> &frame, int64_t t)
{
    // The count includes the stop frame's own 28 bytes, which are not counted as dropped. For
    // example, 56 bytes of segments ahead of the stop frame give 84 pending and 56 dropped.
    const size_t pending = discard_input();
    counters_.dropped += pending > frame_size ? pending - frame_size : 0;
    abandon(t);
    // The stop frame counts as the frame start that ends the fill allowance.
    fill_allowed_ = false;
    ++counters_.accepted;
    // Executing it abandons again, which does nothing now, and stops both jogs.
    execute(frame.data(), t);
}

void MotionEngine::reset_fifo(int64_t now)
{
    // Bytes the module took before `now` are taken first, so only what is still queued counts as
    // dropped; the executing command is left running.
    advance(now);
    counters_.dropped += discard_input();
    fill_allowed_ = true;
    overflowing_ = false;
}

uint8_t MotionEngine::status(int64_t now)
{
    advance(now);
    uint8_t s = 0;
    // BUSY shows only for homing, pulse moves and lines; INTP_BUSY covers a running segment or one
    // still waiting in the FIFO.
    if (running_.kind == Kind::move)
        s |= busy;
    // With depth 512, FIFO_READY clears once 512 bytes are queued.
    if (!never_ready && fifo_.size() < fifo_depth)
        s |= fifo_ready;
    if (running_.kind == Kind::segment || !queued_segments_.empty())
        s |= intp_busy;
    return s;
}

uint8_t MotionEngine::axis_status(int64_t now)
{
    advance(now);
    const bool running = running_.kind != Kind::none;
    uint8_t s = 0;
    // An axis that the running motion leaves at zero delta does not show as moving.
    if (jog_[0].on || (running && running_.delta.x != 0))
        s |= x_moving;
    if (jog_[1].on || (running && running_.delta.y != 0))
        s |= y_moving;
    return s;
}

Point MotionEngine::position(int64_t now)
{
    advance(now);
    return at(now);
}

Point MotionEngine::at(int64_t t) const
{
    Point p = pos_;
    const Point part = partial(t);
    p.x += part.x;
    p.y += part.y;
    // A jogging axis's pos_ value is stale until the jog stops, so its jog position replaces it.
    if (jog_[0].on)
        p.x = jog_position(0, t);
    if (jog_[1].on)
        p.y = jog_position(1, t);
    return p;
}

// Takes bytes out of the FIFO while no command is executing.
void MotionEngine::pump(int64_t t)
{
    // Zero-time commands leave running_ empty, so the loop goes on to the next byte; only a timed
    // motion stops it.
    while (running_.kind == Kind::none) {
        uint8_t b = 0;
        // Replayed bytes come first, since they came earlier in the stream than anything still in
        // the FIFO; only FIFO bytes advance taken_.
        const bool replayed = !replay_.empty();
        if (replayed) {
            b = replay_.front();
            replay_.pop_front();
        } else if (!fifo_.empty()) {
            b = fifo_.front();
            fifo_.pop_front();
            ++taken_;
            take_queued_segments();
        } else {
            break;
        }
        hunt(b, t, replayed);
    }
}

void MotionEngine::take_queued_segments()
{
    // A marker at or below taken_ means the segment's last byte has left the FIFO.
    while (!queued_segments_.empty() && queued_segments_.front() <= taken_)
        queued_segments_.pop_front();
}

void MotionEngine::hunt(uint8_t byte, int64_t t, bool replayed)
{
    // Once a full start is held, each byte joins the frame unchecked until it is 28 long.
    if (frame_.size() >= 3) {
        frame_.push_back(byte);
        if (frame_.size() == frame_size)
            complete_frame(t);
        return;
    }
    if (byte == sync_bytes[frame_.size()]) {
        frame_.push_back(byte);
        // Counts how many of the held start bytes came from replay_, so they are not reported as
        // stray a second time.
        start_replayed_ += replayed ? 1 : 0;
        if (frame_.size() == 3) { // a frame start: whatever was skipped before it is over
            close_stray_run();
            fill_allowed_ = false;
        }
        return;
    }
    // A zero after the zero held as a possible frame start: until the first
    // frame start after a FIFO reset, the earlier one was fill.
    const bool held_fill = fill_allowed_ && frame_.size() == 1;
    // After a reset, 00 00 00 55 AA counts the first two zeros as fill, and the third begins the
    // frame.
    if (held_fill && byte == 0) {
        ++counters_.fill;
        start_replayed_ = replayed ? 1 : 0;
        return;
    }
    // The start that broke off is no frame, and neither is this byte unless
    // it may begin one (00 55 AA has no part that repeats its start). Bytes
    // of a rejected frame, hunted through again, were reported with it.
    if (held_fill)
        ++counters_.fill;
    else if (frame_.size() > start_replayed_)
        skip_stray(frame_.data() + start_replayed_, frame_.size() - start_replayed_);
    fill_allowed_ = false;
    frame_.clear();
    start_replayed_ = 0;
    // For example, 00 55 00 55 AA sends 00 55 to the stray run, and the second 00 restarts the
    // hunt.
    if (byte == sync_bytes[0]) {
        frame_.push_back(byte);
        start_replayed_ = replayed ? 1 : 0;
    } else if (!replayed) {
        skip_stray(&byte, 1);
    }
}

void MotionEngine::skip_stray(const uint8_t *bytes, size_t n)
{
    // The first byte of a run is kept for the report.
    if (stray_run_ == 0)
        stray_first_ = bytes[0];
    stray_run_ += n;
    counters_.discarded += n;
}

void MotionEngine::close_stray_run()
{
    if (stray_run_ == 0)
        return;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%" PRIu64 " stray byte%s before a frame start (first 0x%02x)",
                  stray_run_, stray_run_ == 1 ? "" : "s", stray_first_);
    stray_run_ = 0;
    // A whole run counts as one rejection, however many bytes it held; discarded counts the bytes.
    reject(buf);
}

void MotionEngine::reject(const std::string &why)
{
    ++counters_.rejected;
    if (log)
        log("frame rejected: " + why);
}

void MotionEngine::complete_frame(int64_t t)
{
    std::array<uint8_t, frame_size> f{};
    std::copy(frame_.begin(), frame_.end(), f.begin());
    // The frame is cleared before any check, so the hunter starts empty whether the frame is
    // replayed or executed.
    frame_.clear();
    start_replayed_ = 0;
    const std::string fault = frame_fault(f.data());
    if (!fault.empty()) {
        reject(fault);
        // Hunt again from the bad frame's second byte.
        replay_.insert(replay_.begin(), f.begin() + 1, f.end());
        return;
    }
    // A well-formed frame whose parameters the module does not take is
    // dropped whole.
    const std::string bad = parameter_fault(f.data());
    if (!bad.empty()) {
        // Nothing is replayed; the frame's 28 bytes are gone.
        reject(bad);
        return;
    }
    ++counters_.accepted;
    execute(f.data(), t);
}

void MotionEngine::execute(const uint8_t *f, int64_t t)
{
    const uint8_t code = f[3];
    const uint8_t *p = f + 4; // p1 to p8
    // The axes mask comes from bits 0 and 1 and the direction from bit 4; commands without an axis
    // byte ignore both.
    const int axes = p[0] & 3;
    const int dir = (p[0] & 0x10) ? -1 : 1;
    switch (code) {
    case cmd_reset_fifo: break;
    case cmd_lsp_org:
    case cmd_hsp_org:
    case cmd_hsd_org: {
        stop_jog(axes, t);
        // Each selected axis moves by minus its position, back to 0. With at_least_one set, homing
        // takes at least one period even from 0; for example, x at 5000 takes three periods.
        const Point delta{(axes & axis_x) ? -pos_.x : 0, (axes & axis_y) ? -pos_.y : 0};
        start_motion(Kind::move, delta, axes, t, axes != 0);
        break;
    }
    case cmd_lsp_pulse_move:
    case cmd_hsp_pulse_move: {
        // The same signed count drives every selected axis.
        const int64_t pulses = dir * int64_t(big_endian32(p + 1));
        start_motion(Kind::move, {(axes & axis_x) ? pulses : 0, (axes & axis_y) ? pulses : 0}, axes,
                     t);
        break;
    }
    case cmd_lsp_move: start_jog(axes, dir, settings_.low_speed, t); break;
    case cmd_hsp_move: start_jog(axes, dir, settings_.high_speed, t); break;
    case cmd_csp_move: {
        const uint16_t speed = big_endian16(p + 1);
        start_jog(axes, dir, speed ? speed : settings_.low_speed, t);
        break;
    }
    case cmd_slow_down:
        for (int a = 0; a < 2; ++a)
            if ((axes & (1 << a)) && jog_[a].on) {
                // The jog is rebased at its current position, so the distance already covered is
                // kept and the low speed applies from t on.
                jog_[a].base = jog_position(a, t);
                jog_[a].since = t;
                jog_[a].speed = settings_.low_speed;
            }
        break;
    case cmd_slow_stop:
    case cmd_stop_axis: stop_jog(axes, t); break;
    case cmd_intp_pulse: {
        const Point delta{sign_magnitude16(p), sign_magnitude16(p + 2)};
        // Only axes with a nonzero step count as moving.
        start_motion(Kind::segment, delta, (delta.x ? axis_x : 0) | (delta.y ? axis_y : 0), t);
        break;
    }
    case cmd_intp_line: {
        const Point delta{sign_magnitude32(p), sign_magnitude32(p + 4)};
        start_motion(Kind::move, delta, (delta.x ? axis_x : 0) | (delta.y ? axis_y : 0), t);
        break;
    }
    case cmd_set_var:
        settings_.first_setting = p[0];
        settings_.acc_step = p[1];
        settings_.low_speed = big_endian16(p + 2);
        settings_.high_speed = big_endian16(p + 4);
        break;
    case cmd_set_defdir: settings_.default_dir = p[0] & 3; break;
    case cmd_set_mode: settings_.mode = p[0] & 3; break;
    case cmd_set_servo_on: settings_.servo_on = p[0] & 3; break;
    case cmd_set_nc: settings_.nc = p[0]; break;
    // Restores the settings only; motion and jogs carry on.
    case cmd_reset_system: settings_ = MotionSettings{}; break;
    case cmd_stop_all:
        abandon(t);
        stop_jog(axis_x | axis_y, t);
        break;
    default: break; // refused before it gets here
    }
}

void MotionEngine::start_motion(Kind kind, Point delta, int axes, int64_t t, bool at_least_one)
{
    // Stopping jogs on these axes first folds their jog positions into pos_, from which the motion
    // starts.
    stop_jog(axes, t);
    const int64_t travel = std::max(magnitude(delta.x), magnitude(delta.y));
    // For example, a move of (5000, -300) travels 5000, so (5000 + 2046) / 2047 gives 3 periods,
    // 3000 us at the default period; zero travel gives 0 periods.
    int64_t periods = kind == Kind::segment ? 1 : (travel + segment_pulses - 1) / segment_pulses;
    if (at_least_one && periods == 0)
        periods = 1;
    running_ = {kind, delta, t, t + periods * segment_time_us};
    // A zero-length motion, or a zero segment period, finishes at once and still records a point.
    if (running_.end <= t)
        finish(t);
}

void MotionEngine::finish(int64_t t)
{
    pos_.x += running_.delta.x;
    pos_.y += running_.delta.y;
    // Only interpolation segments are counted, not other motions.
    if (running_.kind == Kind::segment)
        ++counters_.segments;
    running_ = {};
    record(at(t));
}

// Stops the executing command where it has got to.
void MotionEngine::abandon(int64_t t)
{
    if (running_.kind == Kind::none)
        return;
    // Keeps the distance covered so far instead of the full delta.
    const Point part = partial(t);
    pos_.x += part.x;
    pos_.y += part.y;
    running_ = {};
    record(at(t));
}

// How far the executing command has moved the axes by `t`.
Point MotionEngine::partial(int64_t t) const
{
    if (running_.kind == Kind::none)
        return {};
    const int64_t duration = running_.end - running_.start;
    // A zero duration makes elapsed equal it, so the full delta is returned without dividing by
    // zero.
    const int64_t elapsed = std::clamp<int64_t>(t - running_.start, 0, duration);
    if (elapsed >= duration)
        return running_.delta;
    // Linear share, truncated toward zero; for example, delta x 5000 with 1000 of 3000 us elapsed
    // gives 1666.
    const double share = static_cast<double>(elapsed) / static_cast<double>(duration);
    return {static_cast<int64_t>(static_cast<double>(running_.delta.x) * share),
            static_cast<int64_t>(static_cast<double>(running_.delta.y) * share)};
}

int64_t MotionEngine::jog_position(int axis, int64_t t) const
{
    const Jog &j = jog_[axis];
    // Times before the jog's start count as no movement.
    const int64_t elapsed = std::max<int64_t>(t - j.since, 0);
    return j.base + j.dir * (elapsed * j.speed / jog_period_us);
}

void MotionEngine::start_jog(int axes, int dir, int64_t speed, int64_t t)
{
    for (int a = 0; a < 2; ++a) {
        if (!(axes & (1 << a)))
            continue;
        Jog &j = jog_[a];
        // Restarting a running jog keeps the distance covered so far; a new jog starts from pos_.
        j.base = j.on ? jog_position(a, t) : (a == 0 ? pos_.x : pos_.y);
        j.since = t;
        j.on = true;
        j.dir = dir;
        j.speed = speed;
    }
}

void MotionEngine::stop_jog(int axes, int64_t t)
{
    bool stopped = false;
    for (int a = 0; a < 2; ++a) {
        Jog &j = jog_[a];
        if (!(axes & (1 << a)) || !j.on)
            continue;
        (a == 0 ? pos_.x : pos_.y) = jog_position(a, t);
        j.on = false;
        stopped = true;
    }
    // A point is recorded only when some jog actually stopped.
    if (stopped)
        record(at(t));
}

void MotionEngine::record(Point p)
{
    path_.push_back(p);
    if (path_.size() <= std::max<size_t>(path_limit, 2))
        return;
    // Too long: keep every second point, the start and the end.
    std::vector<Point> kept;
    kept.reserve(path_.size() / 2 + 1);
    // For example, with limit 4, a fifth point keeps indices 0, 2 and 4; with six points, 0, 2, 4
    // and 5.
    for (size_t i = 0; i + 1 < path_.size(); i += 2)
        kept.push_back(path_[i]);
    kept.push_back(path_.back());
    path_.swap(kept);
}

// ---- MotionModule ----------------------------------------------------------

MotionModule::MotionModule(uint8_t id) : Module(id)
{
    engine_.fifo_depth = default_fifo_depth;
    engine_.segment_time_us = default_segment_time_us;
    // Engine messages go to the module's note.
    engine_.log = [this](const std::string &text) { note(text); };
}

MotionEngine &MotionModule::engine() const
{
    // Advances before handing out the engine, so the accessors below see the state at the clock's
    // now.
    engine_.advance(clock().now_us());
    return engine_;
}

uint32_t MotionModule::read(uint32_t reg) const
{
    if (reg == 1)
        return engine_.status(clock().now_us());
    if (reg == 2)
        return engine_.axis_status(clock().now_us());
    return Module::read(reg);
}

void MotionModule::write(uint32_t reg, uint32_t value)
{
    // Only the low byte of the value enters the FIFO; any value written to register 2 resets it.
    if (reg == 1)
        engine_.write_fifo(static_cast<uint8_t>(value), clock().now_us());
    else if (reg == 2)
        engine_.reset_fifo(clock().now_us());
    else
        Module::write(reg, value);
}

std::string MotionModule::computed_register(uint32_t reg) const
{
    if (reg == 1)
        return "register 1 is the module's FIFO status";
    if (reg == 2)
        return "register 2 shows which axes move";
    return Module::computed_register(reg);
}

Point MotionModule::position() const { return engine_.position(clock().now_us()); }

std::vector<Point> MotionModule::path() const
{
    const Point now = position();
    std::vector<Point> p = engine_.path();
    // Adds the current position, so a running move or jog shows up to now, without repeating a
    // point that is already last.
    if (p.empty() || p.back() != now)
        p.push_back(now);
    return p;
}

MotionCounters MotionModule::counters() const
{
    MotionEngine &e = engine();
    // Reports and counts any pending stray run, so reading the counters changes them and may log.
    e.close_stray_run();
    return e.counters();
}
MotionSettings MotionModule::settings() const { return engine().settings(); }
size_t MotionModule::fifo_level() const { return engine().fifo_level(); }

std::string MotionModule::svg() const { return path_svg(path(), counters().segments); }

// ---- Pictures --------------------------------------------------------------

std::string path_caption(Point end, uint64_t segments)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "end position (%" PRId64 ", %" PRId64 ") after %" PRIu64 " %s",
                  end.x, end.y, segments, segments == 1 ? "segment" : "segments");
    return buf;
}

std::string path_svg(const std::vector<Point> &given, uint64_t segments)
{
    // An empty path is drawn as the single point (0, 0).
    const std::vector<Point> path = given.empty() ? std::vector<Point>{Point{}} : given;
    constexpr double width = 480, plot = 480, caption = 32, margin = 24;
    auto [min_x, max_x] =
        std::minmax_element(path.begin(), path.end(), [](Point a, Point b) { return a.x < b.x; });
    auto [min_y, max_y] =
        std::minmax_element(path.begin(), path.end(), [](Point a, Point b) { return a.y < b.y; });
    // The left edge is the smallest x and the top is the largest y, because SVG's y grows
    // downward.
    const double x0 = static_cast<double>(min_x->x), y1 = static_cast<double>(max_y->y);
    const double span_x = static_cast<double>(max_x->x) - x0;
    const double span_y = y1 - static_cast<double>(min_y->y);
    const double room = plot - 2 * margin;
    // Both spans must fit in 432 units, and a span of 0 is taken as 1. For example, spans 1000 and
    // 300 give scale 0.432, so y fills 129.6 and top is 24 + 151.2 = 175.2.
    const double scale = std::min(room / std::max(span_x, 1.0), room / std::max(span_y, 1.0));
    // Centre the drawing in the square; Y grows upwards.
    const double left = margin + (room - span_x * scale) / 2;
    const double top = margin + (room - span_y * scale) / 2;
    auto sx = [&](const Point &p) { return left + (static_cast<double>(p.x) - x0) * scale; };
    auto sy = [&](const Point &p) { return top + (y1 - static_cast<double>(p.y)) * scale; };

    std::string out;
    char buf[256];
    // The picture is 480 wide and 512 high: the square plot with the caption strip below it.
    std::snprintf(buf, sizeof buf,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%g\" height=\"%g\" "
                  "viewBox=\"0 0 %g %g\">\n",
                  width, plot + caption, width, plot + caption);
    out += buf;
    out += "<title>motion path</title>\n";
    std::snprintf(buf, sizeof buf, "<rect width=\"%g\" height=\"%g\" fill=\"white\"/>\n", width,
                  plot + caption);
    out += buf;
    out += "<polyline fill=\"none\" stroke=\"#1f4e9c\" stroke-width=\"1.5\" "
           "stroke-linejoin=\"round\" points=\"";
    for (size_t i = 0; i < path.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%s%.1f,%.1f", i ? " " : "", sx(path[i]), sy(path[i]));
        out += buf;
    }
    out += "\"/>\n";
    const Point &start = path.front(), &end = path.back();
    std::snprintf(buf, sizeof buf,
                  "<circle class=\"start\" cx=\"%.1f\" cy=\"%.1f\" r=\"5\" fill=\"#2e9d44\">"
                  "<title>start (%" PRId64 ", %" PRId64 ")</title></circle>\n",
                  sx(start), sy(start), start.x, start.y);
    out += buf;
    std::snprintf(buf, sizeof buf,
                  "<circle class=\"end\" cx=\"%.1f\" cy=\"%.1f\" r=\"5\" fill=\"#c0392b\">"
                  "<title>end (%" PRId64 ", %" PRId64 ")</title></circle>\n",
                  sx(end), sy(end), end.x, end.y);
    out += buf;
    std::snprintf(buf, sizeof buf,
                  "<text x=\"%g\" y=\"%g\" font-family=\"sans-serif\" font-size=\"14\">", margin,
                  plot + caption / 2);
    out += buf;
    out += path_caption(end, segments);
    out += "</text>\n</svg>\n";
    return out;
}

std::unique_ptr<Module> make_motion_module(uint8_t id)
{
    namespace cat = slotio::catalogue;
    // The catalogue row for the ID decides; an ID of any other type gets null.
    return cat::id_row(id).type == cat::motion ? std::make_unique<MotionModule>(id) : nullptr;
}

} // namespace pacsim
