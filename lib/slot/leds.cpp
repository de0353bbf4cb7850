// The three front LEDs and the ATOM board's two LEDs.
//
// On the E38 board the front LEDs hang on register 101 of the backplane
// (bits 0-2, active low) and are driven by the controller's `setport`
// command; the mask lit is remembered in a state file, so that one LED can
// be switched without reading the hardware.
#include "slot/platform.h"
#include "slot/request.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>

namespace slotio {
namespace {

constexpr int controller_slot = 0;
constexpr uint32_t front_led_reg = 84;

constexpr const char *led_state_file = "/usr/local/etc/ostrel/led_status";

// Runs a shell command through a pipe opened for writing and waits for it.
void run(const char *command)
{
    FILE *pipe = os::popen(command, "w");
    if (!pipe) {
        std::puts("popen() error!");
        return;
    }
    os::pclose(pipe);
}

// Puts the mask (bit n lights LED n) on the E38 board's LED lines.
void drive_e38_leds(unsigned mask)
{
    char command[64];
    std::snprintf(command, sizeof command, "setport 9 101 %u", ~mask & 7u);
    run(command);
}

// The state-file command for each pattern code 1 to 8 (8: all off).
constexpr const char *state_commands[] = {
    "echo 1 > %s", "echo 2 > %s", "echo 3 > %s", "echo 4 > %s",
    "echo 5 > %s", "echo 6 > %s", "echo 7 > %s", "echo 0 > %s",
};

void set_e38_leds(unsigned code)
{
    if (code == 0 || code > 8)
        code = 7;
    char command[96];
    std::snprintf(command, sizeof command, state_commands[code - 1], led_state_file);
    run(command);
    drive_e38_leds(code);
}

// The mask of the state file; false when the file cannot be opened. Only the
// three LED bits count: a file with anything else in it gives no other bit.
bool read_e38_mask(unsigned &mask)
{
    const int fd = os::open(led_state_file, O_RDONLY);
    if (fd < 0)
        return false;
    char text[3] = {};
    const long n = os::read(fd, text, 2);
    os::close(fd);
    if (n < 0)
        text[0] = '\0';
    mask = static_cast<unsigned>(std::atoi(text)) & 7u;
    return true;
}

void set_e38_led(char led, char on)
{
    unsigned mask = 0;
    if (!read_e38_mask(mask)) {
        std::puts("Open fail");
        return;
    }
    const int n = led;
    if (n < 0 || n > 2) {
        std::puts("No such led, do nothing");
        return;
    }
    const unsigned bit = 1u << n;
    mask = on ? mask | bit : mask & ~bit;
    drive_e38_leds(mask);
    char command[96];
    std::snprintf(command, sizeof command, "echo %u > %s", mask, led_state_file);
    run(command);
}

} // namespace
} // namespace slotio

using namespace slotio;

extern "C" {

void SetLED(unsigned int code)
{
    switch (GetPlatform()) {
    case platform_geode:
        detail::write_value(controller_slot, SLOT_SET_LED, front_led_reg, code ^ 1u);
        return;
    case platform_r3600_pci: plat3_led(static_cast<int>(code)); return;
    case platform_r3600: plat5_led(static_cast<int>(code)); return;
    case platform_e38: set_e38_leds(code); return;
    default: detail::unsupported("SetLED"); return;
    }
}

void SetLED_Single(char led, char on)
{
    switch (GetPlatform()) {
    case platform_r3600_pci: plat3_led_single(led, on); return;
    case platform_r3600: plat5_led_single(led, on); return;
    case platform_e38: set_e38_led(led, on); return;
    default: detail::unsupported("SetLED_Single"); return;
    }
}

int SetATOMLED(unsigned int led, unsigned int state)
{
    if (led > 1 || state > 1)
        return -1;
    SlotRequest r{};
    r.reg = led;
    r.value = state;
    return detail::request(controller_slot, SLOT_SET_ATOM_LED, &r) == 0 ? 0 : -1;
}

} // extern "C"
