#include "sim/model/backplane_device.h"

#include <algorithm>

namespace pacsim {

BackplaneDevice::BackplaneDevice(const Board &board) : board_(board) {}

uint32_t BackplaneDevice::ticks() const
{
    // Counted from the clock's own epoch: a steady count that needs no start.
    // Whole seconds and the rest apart: the product of microseconds and a
    // rate of up to 1 MHz would overflow 64 bits after some 213 days.
    const auto now = static_cast<uint64_t>(clock().now_us());
    const uint64_t rate = board_.tick_rate_hz;
    return static_cast<uint32_t>(now / 1000000u * rate + now % 1000000u * rate / 1000000u) -
           tick_offset_;
}

bool BackplaneDevice::wave_level() const { return wave_edges() % 2 == 1; }

uint64_t BackplaneDevice::wave_edges() const
{
    if (!lines_->wave_set())
        return 0;
    const int64_t since = clock().now_us() - lines_->timer_since_us;
    return since <= 0 ? 0 : static_cast<uint64_t>(since / wave_half_us);
}

int64_t BackplaneDevice::interrupt_due_us() const
{
    if (!lines_->interrupts_set() || no_interrupts_ || (limit_ && sent_this_start_ >= limit_))
        return -1;
    return next_due_us_;
}

void BackplaneDevice::interrupt_done(Outcome outcome)
{
    if (outcome == Outcome::sent) {
        ++sent_;
        ++sent_this_start_;
    }
    skipped_ += outcome == Outcome::pending;
    unheard_ += outcome == Outcome::unheard;
    next_due_us_ = clock().now_us() + interrupt_period_us;
}

bool BackplaneDevice::timer_used() const
{
    const BackplaneLines &l = *lines_;
    return l.timer != std::array<uint8_t, 4>{} || l.reset_drive || l.start_drive || l.interrupt ||
           l.trigger || sent_ || skipped_ || unheard_ || refused_ || no_interrupts_ || limit_ ||
           step_back_after_;
}

void BackplaneDevice::refuse(const std::string &why)
{
    ++refused_;
    note(why);
}

uint32_t BackplaneDevice::read(uint32_t reg) const
{
    const bool e38 = platform_of(board_) == platform_e38;
    if (reg >= tick_reg && reg < tick_reg + 4) {
        // Each byte is read from the running counter, as on the controller;
        // with the board's latch the low byte's read keeps the whole count
        // for the other three.
        if (!board_.tick_latch)
            return (ticks() >> (8 * (reg - tick_reg))) & 0xff;
        if (reg == tick_reg)
            tick_latch_ = ticks();
        return (tick_latch_ >> (8 * (reg - tick_reg))) & 0xff;
    }
    if (reg == interrupt_reg)
        return lines_->interrupt;
    if (reg == trigger_reg)
        return lines_->trigger;
    if (reg == sample_reg) {
        // The end of a sample: the fault's step back comes after it.
        if (step_back_after_ && ++samples_ == step_back_after_)
            tick_offset_ = std::max<uint32_t>(1, static_cast<uint32_t>(board_.tick_rate_hz));
        return 0;
    }
    if (reg == status_reg && e38)
        return (Device::read(reg) & ~battery_bit) | (board_.battery_low ? 0 : battery_bit);
    if (reg == e38_reg && e38)
        return (Device::read(reg) & ~0x0Fu) | (~static_cast<uint32_t>(board_.rotary) & 0x0F);
    return Device::read(reg);
}

void BackplaneDevice::write(uint32_t reg, uint32_t value)
{
    if (reg == e38_reg && platform_of(board_) == platform_e38) {
        // The LED lines are outputs (active low); the slot-count code and the
        // switch lines cannot be written.
        e38_leds_ = ~value & 7u;
        return;
    }
    if (reg >= tick_reg && reg < tick_reg + 4) {
        note("write to tick counter register " + std::to_string(reg) +
             " ignored: it counts by itself");
        return;
    }
    if (reg == id_reg) {
        // Register 0 reads as the backplane ID; written, it drives the start pins.
        if (value & ~3u)
            return refuse("start pin drive " + std::to_string(value) +
                          " refused: register 0 takes 0, 1 or 2");
        lines_->start_drive = static_cast<uint8_t>(value);
        return;
    }
    if (reg == reset_reg) {
        if (value != 0 && value != 0xff)
            return refuse("reset pin drive " + std::to_string(value) +
                          " refused: register 27 takes 0xFF (assert) or 0 (release)");
        lines_->reset_drive = static_cast<uint8_t>(value);
        return;
    }
    if (reg == interrupt_reg || reg == trigger_reg || reg == sample_reg)
        return refuse("write to register " + std::to_string(reg) + " refused: it is read only");
    if (reg >= timer_reg && reg < timer_reg + 4) {
        const bool interrupts = lines_->interrupts_set(), wave = lines_->wave_set();
        lines_->timer[reg - timer_reg] = static_cast<uint8_t>(value);
        if (lines_->interrupts_set() != interrupts || lines_->wave_set() != wave) {
            // A new set-up counts from now; the first interrupt comes one
            // period after the start.
            lines_->timer_since_us = clock().now_us();
            next_due_us_ = lines_->timer_since_us + interrupt_period_us;
            sent_this_start_ = 0;
        }
    }
    Device::write(reg, value);
}

std::string BackplaneDevice::computed_register(uint32_t reg) const
{
    if (reg >= tick_reg && reg < tick_reg + 4)
        return "registers 20 to 23 are the tick counter: set board.tick_rate";
    if (reg == interrupt_reg || reg == trigger_reg)
        return "register " + std::to_string(reg) + " shows the modules' " +
               (reg == interrupt_reg ? "interrupt lines" : "trigger pins");
    if (reg == sample_reg)
        return "register 32 always reads 0";
    if (reg >= timer_reg && reg < timer_reg + 4)
        return "registers 16 to 19 are the timer set-up: a program starts the timer";
    if (reg == reset_reg)
        return "register 27 is the reset pin drive: a program drives it";
    // Registers 14 and 101 of the E38 board keep their other bits: what a
    // value may set there is for the caller to check (see settable_bits).
    return "";
}

uint32_t BackplaneDevice::settable_bits(uint32_t reg) const
{
    if (platform_of(board_) == platform_e38) {
        if (reg == status_reg)
            return ~battery_bit;
        if (reg == e38_reg)
            return 0xFFFFFFF0u;
    }
    return 0xFFFFFFFFu;
}

} // namespace pacsim

namespace pacsim {

std::string BackplaneDevice::unsettable_bits(uint32_t reg, uint32_t value) const
{
    if ((value & ~settable_bits(reg)) == 0)
        return "";
    if (reg == status_reg)
        return "bit 5 of register 14 is the battery sensor on this board: set board.battery";
    return "bits 0-3 of register 101 are the rotary switch (read) and the LEDs (written) on "
           "this board: set board.rotary";
}

} // namespace pacsim
