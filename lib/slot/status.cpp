// Read-only services about the controller itself: clocks, the backplane's
// tick counter and registers, the battery sensor, the rotary switch and the
// driver's status word.
#include "slot/platform.h"
#include "slot/request.h"

#include <cstdio>
#include <fcntl.h>

namespace slotio {
namespace {

constexpr int controller_slot = 0;
constexpr int backplane_slot = 9;

// Registers of the backplane device.
constexpr uint32_t backplane_id_reg = 0;
constexpr uint32_t dip_switch_reg = 1;
constexpr uint32_t status_reg = 14;      // bit 5: battery status on the E38 board
constexpr uint32_t tick_reg = 20;        // 20 to 23: tick counter, least significant first
constexpr uint32_t e38_switch_reg = 101; // bits 0-3: rotary switch, inverted
constexpr uint32_t battery_bit = 0x20;

constexpr int status_word = 9; // of the SLOT_GET_STATUS record

uint32_t backplane_reg(uint32_t reg)
{
    return detail::read_value(backplane_slot, SLOT_READ_REG, reg);
}

} // namespace
} // namespace slotio

using namespace slotio;

extern "C" {

long GetTimeTicks_ms(void)
{
    timeval tv{};
    os::gettimeofday(&tv);
    return static_cast<long>(static_cast<int64_t>(tv.tv_sec) * 1000 +
                             static_cast<int64_t>(tv.tv_usec) / 1000);
}

unsigned int GetTimeTicks(void)
{
    uint32_t ticks = 0;
    for (uint32_t byte = 0; byte < 4; ++byte)
        ticks |= (backplane_reg(tick_reg + byte) & 0xFFu) << (8 * byte);
    return ticks;
}

long Getjiffies(void)
{
    const int fd = os::open("/proc/uptime", O_RDONLY);
    if (fd < 0) {
        std::perror("open");
        return 0;
    }
    // One byte is kept for the terminating NUL, whatever the file holds.
    char text[64] = {};
    os::read(fd, text, sizeof text - 1);
    unsigned long seconds = 0, hundredths = 0;
    std::sscanf(text, "%lu.%lu", &seconds, &hundredths);
    os::close(fd);
    return static_cast<long>(seconds * 1000 + hundredths * 10);
}

int BatteryStatus(int)
{
    switch (GetPlatform()) {
    case platform_r3600_pci:
    case platform_r3600: return plat3_battery();
    case platform_e38: return static_cast<int>(backplane_reg(status_reg) & battery_bit);
    default: detail::unsupported("BatteryStatus"); return 0;
    }
}

int GetBackPlaneID(void) { return static_cast<int>(backplane_reg(backplane_id_reg)); }

int GetDIPswitch(void) { return static_cast<int>(backplane_reg(dip_switch_reg)); }

int GetRotaryID(int slot)
{
    switch (GetPlatform()) {
    case platform_geode: return static_cast<int>(detail::read_value(slot, SLOT_READ_REG, 0));
    case platform_z520: return GetATOMRotaryID();
    case platform_r3600_pci:
    case platform_r3600: return plat3_plat5_rotary();
    case platform_e38:
        // The switch pulls its lines low.
        return static_cast<int>(~backplane_reg(e38_switch_reg) & 0x0Fu);
    default: detail::unsupported("GetRotaryID"); return 0;
    }
}

int GetATOMRotaryID(void)
{
    return static_cast<int>(detail::read_value(controller_slot, SLOT_GET_ATOM_ROTARY, 0));
}

int getSystemStatus(void)
{
    SlotStatusRecord status{};
    if (detail::request(controller_slot, SLOT_GET_STATUS, &status) != 0)
        return 0;
    return static_cast<int>(status.word[status_word]);
}

} // extern "C"
