// The lines between the backplane logic device (slot 9) and the modules in
// slots 1 to 8: the reset and start pins it drives, the timer set-up that
// makes its periodic signal, and the interrupt and trigger pins that the
// modules drive back. The controller owns one set; the backplane and each
// test fixture see the same one.
#pragma once

#include <array>
#include <cstdint>

namespace pacsim {

struct BackplaneLines {
    uint8_t reset_drive = 0; // register 27 as last written: 0xFF asserts every reset pin pair
    uint8_t start_drive = 0; // register 0 as last written: bit 0 first start pin, bit 1 second
    uint8_t interrupt = 0;   // bit s-1: slot s holds its interrupt line high
    uint8_t trigger = 0;     // bit s-1: slot s drives its trigger pin
    std::array<uint8_t, 4> timer{}; // registers 16 to 19
    int64_t timer_since_us = 0;     // when registers 16 to 19 last changed

    // The two set-ups the backplane's timer knows.
    bool interrupts_set() const { return timer == std::array<uint8_t, 4>{12, 12, 12, 12}; }
    bool wave_set() const { return timer == std::array<uint8_t, 4>{7, 0, 5, 0}; }
};

} // namespace pacsim
