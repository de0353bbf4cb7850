// The motion module's command FIFO: frames of 14 bytes written twice, one
// byte at a time into register 1 once the module shows FIFO_READY.
#include "motion/fifo.h"

#include "motion/motion_state.h"
#include "process_state.h"
#include "slot/request.h"

#include <algorithm>
#include <cstdio>

namespace slotio {

uint8_t workno = 0;
uint8_t fifo_full = 0;
PendingInterpolation sys{};
uint8_t WorkFlag = 0;
uint8_t state = 1;
uint32_t High_Speed = 100;

namespace motion {

unsigned fifo_timeouts = 0;

namespace {

// Reads one status register; false when the slot refuses the request.
bool read_status(int card_no, int reg, uint8_t &value)
{
    SlotRequest r{};
    r.reg = reg;
    if (detail::request(card_no, SLOT_READ_REG, &r) != 0)
        return false;
    value = static_cast<uint8_t>(r.value);
    return true;
}

// Polls the status register until it shows FIFO_READY. Every read that shows
// it clear marks the frame as having waited. A module that shows work (BUSY
// or INTP_BUSY, or an axis still moving) is waited for as long as it works;
// the wait gives up only when the slot refuses a read (nothing will ever
// answer) or the module has shown no work for fifo_idle_timeout_us. Register
// 2 is read only when that bound runs out, so a FIFO that drains costs
// nothing more than the reads of register 1.
Wait wait_ready(int card_no)
{
    int64_t idle_since = -1;
    for (;;) {
        uint8_t status = 0;
        if (!read_status(card_no, fifo_port_reg, status))
            return Wait::gone;
        if (status & FIFO_READY)
            return Wait::ready;
        fifo_full = 1;
        if (status & (BUSY | INTP_BUSY)) {
            idle_since = -1;
            continue;
        }
        const int64_t now = os::now_us();
        if (idle_since < 0 || now < idle_since) { // a clock set back starts afresh
            idle_since = now;
            continue;
        }
        if (now - idle_since < fifo_idle_timeout_us)
            continue;
        uint8_t axes = 0;
        if (!read_status(card_no, fifo_reset_reg, axes))
            return Wait::gone;
        if (!(axes & (X_MOVING | Y_MOVING)))
            return Wait::idle;
        idle_since = now;
    }
}

const char *reason(Wait w)
{
    return w == Wait::gone ? "the slot refused the status read"
                           : "FIFO full and the module idle for 1 s";
}

} // namespace

Wait put_byte(int card_no, uint8_t byte)
{
    Wait w = wait_ready(card_no);
    if (w == Wait::ready)
        w = wait_ready(card_no);
    if (w != Wait::ready)
        return w;
    if (fifo_full)
        os::usleep(5);
    detail::write_value(card_no, SLOT_WRITE_REG, fifo_port_reg, byte);
    return Wait::ready;
}

void advance_workno()
{
    workno = static_cast<uint8_t>(workno + 1);
    if (workno > 80)
        workno = 1;
}

bool send_frame(int card_no, uint8_t code, const Params &p)
{
    fifo_full = 0;
    uint8_t check = code;
    for (uint8_t b : p)
        check ^= b;
    advance_workno();
    std::array<uint8_t, 28> bytes{};
    for (int copy = 0; copy < 2; ++copy) {
        uint8_t *b = &bytes[14 * copy];
        b[1] = 0x55;
        b[2] = 0xaa;
        b[3] = code;
        std::copy(p.begin(), p.end(), b + 4);
        b[12] = copy == 0 ? check : static_cast<uint8_t>(~check);
        b[13] = workno;
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (const Wait w = put_byte(card_no, bytes[i]); w != Wait::ready) {
            ++fifo_timeouts;
            std::fprintf(stderr,
                         "slotio: motion card %d: command %u abandoned after %zu of 28 bytes: %s\n",
                         card_no, static_cast<unsigned>(code), i, reason(w));
            return false;
        }
    }
    return true;
}

bool put_single_byte(int card_no, uint8_t byte)
{
    const Wait w = put_byte(card_no, byte);
    if (w == Wait::ready)
        return true;
    ++fifo_timeouts;
    std::fprintf(stderr, "slotio: motion card %d: FIFO byte abandoned: %s\n", card_no, reason(w));
    return false;
}

void reset_state()
{
    workno = 0;
    fifo_full = 0;
    sys = {};
    WorkFlag = 0;
    state = 1;
    High_Speed = 100;
    fifo_timeouts = 0;
    reset_engine();
}
const StateReset motion_reset(reset_state);

} // namespace motion
} // namespace slotio

using namespace slotio;

extern "C" {

void outportb_fifo(unsigned char card_no, unsigned char byte)
{
    if (valid_card(card_no))
        motion::put_single_byte(card_no, byte);
}

void output_fifo(unsigned char card_no, unsigned char code, unsigned char p1, unsigned char p2,
                 unsigned char p3, unsigned char p4, unsigned char p5, unsigned char p6,
                 unsigned char p7, unsigned char p8)
{
    if (valid_card(card_no))
        motion::send_frame(card_no, code, {p1, p2, p3, p4, p5, p6, p7, p8});
}

void I4053_reset_fifo(unsigned char card_no)
{
    if (!valid_card(card_no))
        return;
    outb(card_no, fifo_reset_reg, 0);
    outb(card_no, fifo_reset_reg, 0);
    motion::send_frame(card_no, 0, {});
}

unsigned char I4053_REGISTRATION(unsigned char card_no, int user_value)
{
    if (!valid_card(card_no))
        return 0;
    CardRecord &c = card[card_no];
    c.registered = 0;
    if (inb(card_no, 0) != motion_module_id)
        return 0;
    c.user_value = user_value;
    c.first_setting = 10;
    c.acc_step = 1;
    c.low_speed = 10;
    c.high_speed = 100;
    High_Speed = 100;
    c.registered = 1;
    WorkFlag = 0;
    state = 1;
    sys.kind = intp_none;
    return 1;
}

} // extern "C"
