// Axis commands of the motion module: each packs its arguments into the
// eight parameter bytes of one frame. Every command except the segment
// command cancels a software interpolation in progress, even one whose
// arguments it then refuses.
#include "motion/commands.h"

#include "motion/fifo.h"
#include "motion/interpolation.h"
#include "motion/motion_state.h"
#include "slot/request.h"

#include <cstdlib>

namespace slotio::motion {
namespace {

// Direction goes in bit 4 and the axis in bits 0-1; only the low bit of dir and the low two bits
// of axis survive, so dir 1 with axis 2 gives 0x12.
uint8_t axis_byte(uint8_t dir, uint8_t axis)
{
    return static_cast<uint8_t>(((dir & 1) << 4) | (axis & 3));
}

// The low bit of x lands in bit 0 and the low bit of y in bit 1: x 1 with y 0 gives 0x01, both set
// gives 0x03.
uint8_t pair_byte(uint8_t x, uint8_t y) { return static_cast<uint8_t>((x & 1) | ((y & 1) << 1)); }

// Big-endian: the high byte goes to p[at] and the low byte to p[at + 1]. Bits above 16 are
// dropped.
void put16(Params &p, int at, uint32_t v)
{
    p[at] = static_cast<uint8_t>(v >> 8);
    p[at + 1] = static_cast<uint8_t>(v);
}

// Four bytes, most significant first: 0x12345678 is stored as 12 34 56 78 from p[at].
void put32(Params &p, int at, uint32_t v)
{
    put16(p, at, v >> 16);
    put16(p, at + 2, v & 0xffff);
}

void pulse_move(uint8_t card_no, uint8_t code, uint8_t axis, long pulses, uint32_t speed,
                bool with_speed)
{
    Params p{};
    // Bit 4 marks the direction and is set for zero pulses as well as negative ones. The magnitude
    // fills bytes 1-4, and the speed, when sent, fills bytes 5-6.
    p[0] = static_cast<uint8_t>((axis & 3) | (pulses <= 0 ? 0x10 : 0));
    put32(p, 1, static_cast<uint32_t>(magnitude64(pulses)));
    if (with_speed)
        put16(p, 5, speed & 0xffff);
    send_frame(card_no, code, p);
}

void simple(uint8_t card_no, uint8_t code, uint8_t p1)
{
    Params p{};
    p[0] = p1;
    send_frame(card_no, code, p);
}

// A command whose one parameter byte is p1: on a card of the table it
// cancels the pending path, then sends the frame.
void command(uint8_t card_no, uint8_t code, uint8_t p1)
{
    if (!valid_card(card_no))
        return;
    sys.kind = intp_none;
    simple(card_no, code, p1);
}

// Clears the FIFO path before a stop: FIFO reset, then fifteen zero bytes
// straight into the data port without waiting.
void stop_preamble(uint8_t card_no)
{
    sys.kind = intp_none;
    WorkFlag = 0;
    outb(card_no, fifo_reset_reg, 0);
    outb(card_no, fifo_reset_reg, 0);
    for (int i = 0; i < 15; ++i)
        outb(card_no, fifo_port_reg, 0);
}

// The axis counts as stopped only when the data port's BUSY bit is clear and two samples of the
// status register, taken 10 µs apart, both show its moving bit clear.
bool stopped(uint8_t card_no, uint8_t moving_bit)
{
    if (inb(card_no, fifo_port_reg) & BUSY)
        return false;
    const uint8_t first = inb(card_no, fifo_reset_reg);
    os::usleep(10);
    const uint8_t second = inb(card_no, fifo_reset_reg);
    return !((first | second) & moving_bit);
}

// Returns at once for a card outside the table or one not registered. Otherwise it spins with no
// timeout: first until BUSY clears, then until two samples 10 µs apart both show the axis idle.
void wait_stopped(uint8_t card_no, uint8_t moving_bit)
{
    if (!valid_card(card_no) || !card[card_no].registered)
        return;
    while (inb(card_no, fifo_port_reg) & BUSY) {
    }
    for (;;) {
        const uint8_t first = inb(card_no, fifo_reset_reg);
        os::usleep(10);
        const uint8_t second = inb(card_no, fifo_reset_reg);
        if (!((first | second) & moving_bit))
            return;
    }
}

} // namespace

// Each component is sent as a 16-bit magnitude with the sign in bit 15, so -5 becomes 0x8005. A
// magnitude above max_segment in either component refuses the whole segment before any frame goes
// out. A failed send reports abandoned.
Sent send_segment(uint8_t card_no, int seg_dx, int seg_dy)
{
    const int64_t values[2] = {seg_dx, seg_dy};
    Params p{};
    for (int i = 0; i < 2; ++i) {
        const uint64_t m = magnitude64(values[i]);
        if (m > max_segment)
            return Sent::refused;
        put16(p, 2 * i, static_cast<uint32_t>(values[i] < 0 ? (m | 0x8000) : m));
    }
    return send_frame(card_no, 16, p) ? Sent::ok : Sent::abandoned;
}

} // namespace slotio::motion

using namespace slotio;
using namespace slotio::motion;

extern "C" {

void I4053_LSP_ORG(unsigned char c, unsigned char dir, unsigned char axis)
{
    command(c, 1, axis_byte(dir, axis));
}

void I4053_HSP_ORG(unsigned char c, unsigned char dir, unsigned char axis)
{
    command(c, 2, axis_byte(dir, axis));
}

void I4053_HSD_ORG(unsigned char c, unsigned char dir, unsigned char axis)
{
    command(c, 3, axis_byte(dir, axis));
}

void I4053_LSP_PULSE_MOVE(unsigned char c, unsigned char axis, long pulses)
{
    if (!valid_card(c))
        return;
    sys.kind = intp_none;
    // This is the low-speed form: bytes 5-6 stay zero.
    pulse_move(c, 4, axis, pulses, 0, false);
}

void I4053_HSP_PULSE_MOVE(unsigned char c, unsigned char axis, long pulses, unsigned int speed)
{
    if (!valid_card(c))
        return;
    sys.kind = intp_none;
    pulse_move(c, 5, axis, pulses, speed, true);
}

void I4053_LSP_MOVE(unsigned char c, unsigned char dir, unsigned char axis)
{
    command(c, 6, axis_byte(dir, axis));
}

void I4053_HSP_MOVE(unsigned char c, unsigned char dir, unsigned char axis)
{
    command(c, 7, axis_byte(dir, axis));
}

void I4053_CSP_MOVE(unsigned char c, unsigned char dir, unsigned char axis, unsigned int speed)
{
    if (!valid_card(c))
        return;
    sys.kind = intp_none;
    // An oversized speed is refused only after the pending path has already been cancelled.
    if (speed > max_segment)
        return;
    Params p{};
    p[0] = axis_byte(dir, axis);
    put16(p, 1, speed);
    send_frame(c, 8, p);
}

void I4053_SLOW_DOWN(unsigned char c, unsigned char axis) { command(c, 9, axis & 3); }

void I4053_SLOW_STOP(unsigned char c, unsigned char axis) { command(c, 10, axis & 3); }

void I4053_INTP_PULSE(unsigned char c, int seg_dx, int seg_dy)
{
    // The result of send_segment is dropped, so a refused or abandoned segment is silent to the
    // caller.
    if (valid_card(c))
        send_segment(c, seg_dx, seg_dy);
}

void I4053_INTP_LINE(unsigned char c, long x, long y)
{
    if (!valid_card(c))
        return;
    sys.kind = intp_none;
    constexpr uint64_t max_line = 0x7ffff;
    // Each coordinate is limited to a magnitude of 0x7ffff and is sent as a 32-bit magnitude with
    // the sign in bit 31. The target 0,0 is refused.
    if ((x == 0 && y == 0) || magnitude64(x) > max_line || magnitude64(y) > max_line)
        return;
    Params p{};
    put32(p, 0, static_cast<uint32_t>(x < 0 ? magnitude64(x) | 0x80000000u : magnitude64(x)));
    put32(p, 4, static_cast<uint32_t>(y < 0 ? magnitude64(y) | 0x80000000u : magnitude64(y)));
    send_frame(c, 17, p);
}

void I4053_SET_VAR(unsigned char c, unsigned char first_setting, unsigned char acc_step,
                   unsigned int low_speed, unsigned int high_speed)
{
    if (!valid_card(c))
        return;
    sys.kind = intp_none;
    // Every limit is checked before anything is stored. A refused call therefore leaves both the
    // card record and the module unchanged, although the path is still cancelled.
    if (first_setting == 0 || first_setting == 255 || acc_step == 0 || acc_step > 200 ||
        low_speed == 0 || low_speed > 200 || high_speed <= low_speed || high_speed > max_segment)
        return;
    CardRecord &r = card[c];
    r.first_setting = first_setting;
    r.acc_step = acc_step;
    r.low_speed = low_speed;
    r.high_speed = high_speed;
    Params p{};
    p[0] = first_setting;
    p[1] = acc_step;
    put16(p, 2, low_speed);
    put16(p, 4, high_speed);
    send_frame(c, 32, p);
}

void I4053_SET_DEFDIR(unsigned char c, unsigned char x, unsigned char y)
{
    command(c, 33, pair_byte(x, y));
}

void I4053_SET_MODE(unsigned char c, unsigned char x, unsigned char y)
{
    command(c, 34, pair_byte(x, y));
}

void I4053_SET_SERVO_ON(unsigned char c, unsigned char x, unsigned char y)
{
    command(c, 35, pair_byte(x, y));
}

void I4053_SET_NC(unsigned char c, unsigned char nc) { command(c, 37, nc); }

// X and Y share stop code 49; the parameter byte selects axis 1 or 2.
void I4053_STOP_X(unsigned char c) { command(c, 49, 1); }

void I4053_STOP_Y(unsigned char c) { command(c, 49, 2); }

void I4053_STOP_ALL(unsigned char c)
{
    if (!valid_card(c))
        return;
    stop_preamble(c);
    // The preamble empties the FIFO and clears WorkFlag first, so the stop frame is not queued
    // behind old segments.
    send_frame(c, 50, {});
}

void I4053_RESET_SYSTEM(unsigned char c)
{
    if (!valid_card(c))
        return;
    stop_preamble(c);
    send_frame(c, 50, {});
    // The stop frame goes first and the reset frame (code 48) second.
    send_frame(c, 48, {});
}

void I4053_EMG_STOP(unsigned char c)
{
    if (!valid_card(c))
        return;
    stop_preamble(c);
    // The work number is advanced before the frame is built, so both copies carry the new value.
    advance_workno();
    // The stop frame goes straight into the data port, never waiting for room.
    constexpr uint8_t code = 50;
    constexpr uint8_t check = code; // all parameters are 0
    // Two copies of 14 bytes each are written: four header bytes, eight zero parameters, a check
    // byte and the work number. The second copy carries the complement of the check.
    for (int copy = 0; copy < 2; ++copy) {
        const uint8_t head[] = {0x00, 0x55, 0xaa, code};
        for (uint8_t b : head)
            outb(c, fifo_port_reg, b);
        for (int i = 0; i < 8; ++i)
            outb(c, fifo_port_reg, 0);
        outb(c, fifo_port_reg, copy == 0 ? check : static_cast<uint8_t>(~check));
        outb(c, fifo_port_reg, workno);
    }
}

// Returns the raw data-port byte with no masking, or 0 for a card outside the table.
unsigned char I4053_LIMIT_X(unsigned char c) { return valid_card(c) ? inb(c, fifo_port_reg) : 0; }

// Returns the raw status-register byte, the same register the stop tests sample.
unsigned char I4053_LIMIT_Y(unsigned char c) { return valid_card(c) ? inb(c, fifo_reset_reg) : 0; }

// Reports 0 for a card outside the table, so an invalid card never reads as stopped.
unsigned char I4053_IS_X_STOP(unsigned char c) { return valid_card(c) && stopped(c, X_MOVING); }

unsigned char I4053_IS_Y_STOP(unsigned char c) { return valid_card(c) && stopped(c, Y_MOVING); }

void I4053_WAIT_X(unsigned char c) { wait_stopped(c, X_MOVING); }

void I4053_WAIT_Y(unsigned char c) { wait_stopped(c, Y_MOVING); }

} // extern "C"
