// The R3600 boards' front LEDs, rotary switch, watchdog and battery sensor,
// reached through the board's own x86 I/O ports.
#include "boards/port_io.h"

#include "os/os.h"
#include "process_state.h"
#include "slotio.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace slotio {

bool iopl_refusal_reported = false;
// A refused iopl is reported again.
const StateReset refusal_reset([] { iopl_refusal_reported = false; });

bool raise_io_privilege()
{
    if (os::port::iopl(3) == 0)
        return true;
    const int err = errno;
    if (!iopl_refusal_reported) {
        iopl_refusal_reported = true;
        std::fprintf(stderr, "iopl: %s\n", std::strerror(err));
    }
    return false;
}

namespace {

// The board's ports. Each GPIO bank has a direction port (a 1 bit makes the
// data bit an output) and a data port.
constexpr unsigned short led_dir = 0x96, led_data = 0xB8;
constexpr unsigned short battery_dir = 0x97, battery_data = 0xB9;
constexpr unsigned short rotary_dir = 0x9C, rotary_data = 0x7C;
constexpr unsigned short wdt_control = 0xA8, wdt_config = 0xA9, wdt_count0 = 0xAA,
                         wdt_count1 = 0xAB, wdt_count2 = 0xAC, wdt_reload = 0xAE;

constexpr unsigned char led_outputs = 0x83;    // bits 0, 1 and 7 of the LED bank
constexpr unsigned char battery_output = 0x02; // direction of the battery bank
constexpr unsigned char battery_bit = 0x20;
constexpr unsigned char wdt_configure = 0xD0, wdt_start = 0x40, wdt_stop = 0x00, wdt_kick = 0x02;
constexpr double wdt_tick_us = 30.5;

// Byte written to the LED port for each pattern code 0 to 8; code 0 (and any
// code above 8) lights all three, 8 none. The board without the PCI device
// (plat5_) has its own wiring and swaps codes 3 and 4.
using PatternTable = std::array<unsigned char, 9>;
// clang-format off
//                                     code:  0     1     2     3     4     5     6     7     8
constexpr PatternTable r3600_pci_patterns = {0x83, 0x01, 0x02, 0x03, 0x80, 0x81, 0x82, 0x83, 0x00};
constexpr PatternTable r3600_patterns     = {0x83, 0x02, 0x80, 0x01, 0x82, 0x03, 0x81, 0x83, 0x00};
// clang-format on

// Bit of the LED port that drives LED 0, 1 and 2.
using LedBits = std::array<unsigned char, 3>;
// clang-format off
//                                   LED:  0     1     2
constexpr LedBits r3600_pci_led_bits = {0x01, 0x02, 0x80};
constexpr LedBits r3600_led_bits     = {0x02, 0x80, 0x01};
// clang-format on

void set_leds(const PatternTable &patterns, int code)
{
    if (!raise_io_privilege())
        return;
    const unsigned index = static_cast<unsigned>(code);
    os::port::out(led_outputs, led_dir);
    os::port::out(index < patterns.size() ? patterns[index] : patterns[0], led_data);
}

void set_led(const LedBits &bits, char led, char on)
{
    if (!raise_io_privilege())
        return;
    os::port::out(led_outputs, led_dir);
    unsigned char level = os::port::in(led_data);
    const int n = led;
    if (n < 0 || n >= static_cast<int>(bits.size()))
        return;
    const unsigned char bit = bits[static_cast<size_t>(n)];
    level = on ? static_cast<unsigned char>(level | bit) : static_cast<unsigned char>(level & ~bit);
    os::port::out(level, led_data);
}

} // namespace
} // namespace slotio

using namespace slotio;

extern "C" {

unsigned char plat3_plat5_rotary(void)
{
    if (!raise_io_privilege())
        return 0;
    os::port::out(0x00, rotary_dir);
    // The switch pulls its lines low: position bits 0-3 are pins 2, 3, 7, 6.
    const unsigned pins = static_cast<unsigned char>(~os::port::in(rotary_data));
    return static_cast<unsigned char>(((pins >> 2) & 0x3) | ((pins >> 7) & 0x1) << 2 |
                                      ((pins >> 6) & 0x1) << 3);
}

void plat3_led(int code) { set_leds(r3600_pci_patterns, code); }

void plat5_led(int code) { set_leds(r3600_patterns, code); }

void plat3_led_single(char led, char on) { set_led(r3600_pci_led_bits, led, on); }

void plat5_led_single(char led, char on) { set_led(r3600_led_bits, led, on); }

void plat3_wdt(unsigned int milliseconds)
{
    const uint32_t product = static_cast<uint32_t>(milliseconds) * 1000u;
    const uint32_t count = static_cast<uint32_t>(static_cast<double>(product) / wdt_tick_us);
    if (!raise_io_privilege())
        return;
    os::port::out(wdt_configure, wdt_config);
    os::port::out(static_cast<unsigned char>(count), wdt_count0);
    os::port::out(static_cast<unsigned char>(count >> 8), wdt_count1);
    os::port::out(static_cast<unsigned char>(count >> 16), wdt_count2);
    os::port::out(wdt_start, wdt_control);
    os::sync();
}

void plat3_wdt_rlod(void)
{
    if (raise_io_privilege())
        os::port::out(wdt_kick, wdt_reload);
}

void plat3_wdt_dis(void)
{
    if (raise_io_privilege())
        os::port::out(wdt_stop, wdt_control);
}

unsigned char plat3_battery(void)
{
    if (!raise_io_privilege())
        return 0;
    os::port::out(battery_output, battery_dir);
    return static_cast<unsigned char>(os::port::in(battery_data)&battery_bit);
}

} // extern "C"
