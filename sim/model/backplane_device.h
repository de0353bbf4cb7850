// Slot 9, the backplane logic device: backplane ID (register 0), DIP switch
// (1), status byte (14, bit 5 the battery sensor on the E38 board), a tick
// counter that runs with time (20 to 23, least significant byte first; each
// read sees the counter as it is then, unless the board latches it), the
// slot count (35 on the Geode and Z520 boards, bits 4-7 of 101 on the
// others) and, on the E38 board, the rotary switch (bits 0-3 of 101, read
// inverted) and the front LEDs (bits 0-2 of 101 as written, active low).
//
// Towards the module slots it drives the reset pin pairs (register 27) and
// the two start pins (register 0 written; register 0 still reads as the
// backplane ID), shows the modules' interrupt lines (9) and trigger pins
// (33), and runs a timer set up by registers 16 to 19:
// - 12, 12, 12, 12: a periodic interrupt, one every interrupt_period_us,
//   that the controller delivers to the process registered on slot 10
//   (Controller::run_timer); any of the four leaving 12 stops it;
// - 7, 0, 5, 0: a square wave on every module's timer pin, a level change
//   every wave_half_us counted from the set-up, so that a slow reader still
//   sees every level;
// - anything else: no interrupt and no wave (the timer pins read 0).
// Register 34 written 0 clears the timer's pending state: accepted, it has
// nothing else to do here. Register 32 reads 0 (the read that ends a sample
// of the tick counter; the counter is not latched).
#pragma once

#include "sim/model/backplane_lines.h"
#include "sim/model/board.h"
#include "sim/model/device.h"

#include <cstdint>
#include <string>

namespace pacsim {

class BackplaneDevice : public Device {
  public:
    static constexpr uint32_t id_reg = 0, dip_reg = 1, status_reg = 14, tick_reg = 20,
                              e38_reg = 101;
    static constexpr uint32_t battery_bit = 0x20;
    static constexpr uint32_t interrupt_reg = 9, timer_reg = 16, reset_reg = 27, sample_reg = 32,
                              trigger_reg = 33, timer_clear_reg = 34;
    // 1 kHz: a hundred interrupts take a tenth of a second, and a process
    // that is running takes each one long before the next is due.
    static constexpr int64_t interrupt_period_us = 1000;
    // A level change every 2 ms: a reader polling at 20 000 reads a second
    // meets each level some forty times.
    static constexpr int64_t wave_half_us = 2000;

    explicit BackplaneDevice(const Board &board);

    // The lines it shares with the module slots (its own set until attached).
    void attach(BackplaneLines &lines) { lines_ = &lines; }
    const BackplaneLines &lines() const { return *lines_; }

    // The level of the modules' timer pin now (the wave), and the level
    // changes since the wave was set up.
    bool wave_level() const;
    uint64_t wave_edges() const;

    // The periodic interrupt: when the next one is due (-1: none will come),
    // and what became of it: sent; not sent because the process still had
    // one pending (two would reach it as one); or nobody registered on slot
    // 10 to hear it.
    enum class Outcome { sent, pending, unheard };
    int64_t interrupt_due_us() const;
    void interrupt_done(Outcome outcome);
    uint64_t interrupts_sent() const { return sent_; }
    uint64_t interrupts_skipped() const { return skipped_; }
    uint64_t interrupts_unheard() const { return unheard_; }
    bool interrupts_running() const { return interrupt_due_us() >= 0; }

    // Faults: the timer takes its set-up but never interrupts; the timer
    // stops by itself after `limit` interrupts of one start (0: never); the
    // tick counter steps back by one second's ticks once, after the
    // `samples`-th read of register 32 (the read that ends a sample; 0: never).
    void set_no_interrupts(bool on) { no_interrupts_ = on; }
    void set_interrupt_limit(uint64_t limit) { limit_ = limit; }
    void set_tick_step_back(uint64_t samples) { step_back_after_ = samples; }
    bool no_interrupts() const { return no_interrupts_; }
    uint64_t interrupt_limit() const { return limit_; }
    uint64_t tick_step_back() const { return step_back_after_; }
    bool tick_stepped_back() const { return tick_offset_ != 0; }

    // Whether the timer, the pins or a fault of them has been set or used.
    bool timer_used() const;

    // Writes refused (a pin drive value the backplane has no meaning for).
    uint64_t refused() const { return refused_; }

    uint32_t read(uint32_t reg) const override;
    void write(uint32_t reg, uint32_t value) override;
    std::string computed_register(uint32_t reg) const override;
    // The bits of `reg` that a value set from outside can give (the E38
    // board works out the battery bit of 14 and the switch bits of 101).
    uint32_t settable_bits(uint32_t reg) const;
    // Why `value` cannot be given to `reg` from outside (it sets bits the
    // board works out itself), or "".
    std::string unsettable_bits(uint32_t reg, uint32_t value) const;

    // The tick counter now, and the time it counts from.
    uint32_t ticks() const;
    // Front LEDs lit on the E38 board, bit n for LED n.
    unsigned e38_leds() const { return e38_leds_; }

  private:
    void refuse(const std::string &why);

    const Board &board_;
    BackplaneLines own_lines_;
    BackplaneLines *lines_ = &own_lines_;
    int64_t next_due_us_ = 0;
    uint64_t sent_ = 0, skipped_ = 0, unheard_ = 0, sent_this_start_ = 0, refused_ = 0;
    bool no_interrupts_ = false;
    uint64_t limit_ = 0;
    uint64_t step_back_after_ = 0;
    mutable uint64_t samples_ = 0;
    mutable uint32_t tick_offset_ = 0;
    // With the board's tick latch: the tick counter as register 20 was last
    // read, whose other three bytes registers 21 to 23 give.
    mutable uint32_t tick_latch_ = 0;
    unsigned e38_leds_ = 0;
};

} // namespace pacsim
