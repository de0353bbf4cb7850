// The R3600 boards' own x86 I/O ports: three GPIO banks (front LEDs,
// battery sensor, rotary switch), and a watchdog that counts down in
// 30.5 microsecond ticks. Other boards decode none of these ports: a read
// floats high (0xFF) and a write goes nowhere, and both are noted.
//
// A GPIO bank has a direction port (a 1 bit makes the data bit an output)
// and a data port; a data bit driven as an output reads back what was
// written, an input reads the level outside.
//
// On the board without the PCI device (platform 5) bit 0 of the rotary
// switch's bank (data 0x7C, direction 0x9C) is a 1-Wire line with a DS2502
// on it: open drain with a pull-up, low while the host drives it low or the
// chip pulls it, and read back at the pin whether driven or not.
#pragma once

#include "sim/model/board.h"
#include "sim/model/clock.h"
#include "sim/model/countdown.h"
#include "sim/model/ds2502.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pacsim {

class BoardPorts {
  public:
    // Ports of the GPIO banks and the watchdog.
    static constexpr uint16_t led_dir = 0x96, led_data = 0xB8;
    static constexpr uint16_t battery_dir = 0x97, battery_data = 0xB9;
    static constexpr uint16_t rotary_dir = 0x9C, rotary_data = 0x7C;
    static constexpr uint16_t wdt_control = 0xA8, wdt_config = 0xA9, wdt_count0 = 0xAA,
                              wdt_count1 = 0xAB, wdt_count2 = 0xAC, wdt_reload = 0xAE;
    static constexpr double wdt_tick_us = 30.5;

    BoardPorts(const Board &board, const Clock *const &clock);

    // Where the ports report what a trace should show.
    void set_notes(std::function<void(const std::string &)> notes) { notes_ = std::move(notes); }

    // Whether this board decodes the ports at all (the R3600 boards).
    bool decoded() const;

    uint8_t in(uint16_t port);
    void out(uint8_t value, uint16_t port);

    // The DS2502 on the 1-Wire line (present on platform 5 only); it takes
    // its ROM and faults from the board at each access of the line.
    Ds2502 &one_wire() { return one_wire_; }
    const Ds2502 &one_wire() const { return one_wire_; }
    bool has_one_wire() const;
    // The time the 1-Wire chip stamps the next port accesses with, in place
    // of the clock: pacsim passes each program's own time, the sum of its
    // waits. std::nullopt goes back to the clock.
    void set_access_time(std::optional<int64_t> us) { access_time_ = us; }
    int64_t line_now() const { return access_time_ ? *access_time_ : now(); }

    // The level of the I2C EEPROMs' write-protect line, bit 5 of the bank at
    // 0x7C/0x9C: what the controller drives, else the board's pull-up
    // (high). Boards without the bank tie the line low.
    bool write_protect_high() const;

    // Front LEDs lit, as LED numbers (bit 0 LED 0 ...), by the board's wiring.
    unsigned lit_leds() const;

    // The watchdog: its countdown, and the time it was started with.
    const Countdown &watchdog() const { return wdt_; }
    // True once, when the watchdog has run out without a reload.
    bool watchdog_run_out() { return wdt_.run_out(now()); }
    int64_t now() const { return clock_->now_us(); }

    // Watchdog writes the hardware refused (each also noted).
    uint64_t refused() const { return refused_; }

  private:
    struct Bank {
        uint16_t dir_port, data_port;
        uint8_t dir = 0, latch = 0;
    };
    uint8_t outside(const Bank &bank) const; // the levels at the bank's pins
    Bank *bank_of(uint16_t port);
    void note(const std::string &text) const
    {
        if (notes_)
            notes_(text);
    }
    void refuse(const std::string &text)
    {
        ++refused_;
        note(text);
    }

    const Board &board_;
    const Clock *const &clock_;
    std::function<void(const std::string &)> notes_;
    std::array<Bank, 3> banks_{
        {{led_dir, led_data}, {battery_dir, battery_data}, {rotary_dir, rotary_data}}};
    uint8_t wdt_config_ = 0;
    std::array<uint8_t, 3> wdt_count_{};
    Countdown wdt_;
    uint64_t refused_ = 0;
    Ds2502 one_wire_;
    std::optional<int64_t> access_time_;
};

// Bit of port 0xB8 that drives LED `led` (0 to 2) on an R3600 board with
// platform code 3 or 5; 0 for any other LED.
uint8_t led_bit(int platform, int led);

} // namespace pacsim
