// The system watchdog by each board's path, the controller device's second
// watchdog with its event word, and the hardware timer.
#include "slot/watchdog.h"

#include "process_state.h"
#include "slot/platform.h"
#include "slot/request.h"

#include <fcntl.h>
#include <linux/watchdog.h>

namespace slotio {

int E38XX_WDT_fd = -1;
// Forgotten like the slots, not closed.
const StateReset watchdog_reset([] { E38XX_WDT_fd = -1; });

namespace {

constexpr int controller_slot = 0;
constexpr uint32_t system_watchdog_sel = 0;
constexpr uint32_t second_watchdog_sel = 0xd80a;

// EnableSysWDT's results.
constexpr int wdt_started = 0;
constexpr int wdt_out_of_range = 20;
constexpr int wdt_cannot_open = 8;
constexpr int wdt_no_driver = -1;

// The R3600 boards' watchdog counts 24 bits of 30.5 us ticks: 510 s at most.
constexpr unsigned r3600_max_seconds = 510;
// The E38 board's kernel watchdog takes 4 to 1023 s; the library asks for
// three seconds less than it is given.
constexpr unsigned e38_min_seconds = 7, e38_max_seconds = 1026;
constexpr unsigned e38_margin_seconds = 3;

void watchdog_request(unsigned long code, uint32_t sel, uint32_t value)
{
    SlotRequest r{};
    r.value = value;
    r.wdt_sel = sel;
    detail::request(controller_slot, code, &r);
}

// Stops the kernel watchdog with the magic close and forgets the descriptor.
void magic_close(int fd)
{
    os::write(fd, "V", 1);
    os::close(fd);
    if (fd == E38XX_WDT_fd)
        E38XX_WDT_fd = -1;
}

int enable_e38_watchdog(unsigned seconds)
{
    if (os::system("lsmod | grep iTCO_wdt >> /dev/null") != 0)
        return wdt_no_driver;
    // Opening starts the watchdog. The kernel allows one opener at a time:
    // while this process holds it, the open is refused and the descriptor
    // already held stays in use.
    const int fd = os::open("/dev/watchdog", O_RDWR);
    if (fd < 0)
        return wdt_cannot_open;
    E38XX_WDT_fd = fd;
    if (seconds < e38_min_seconds || seconds > e38_max_seconds) {
        magic_close(fd);
        return wdt_out_of_range;
    }
    int timeout = static_cast<int>(seconds - e38_margin_seconds);
    os::ioctl(fd, WDIOC_SETTIMEOUT, &timeout);
    return wdt_started;
}

} // namespace
} // namespace slotio

using namespace slotio;

extern "C" {

int EnableSysWDT(unsigned int milliseconds)
{
    const unsigned seconds = milliseconds / 1000;
    switch (GetPlatform()) {
    case platform_geode:
    case platform_z520:
        watchdog_request(SLOT_WDT_ENABLE, system_watchdog_sel, milliseconds);
        return wdt_started;
    case platform_r3600_pci:
    case platform_r3600:
        if (seconds > r3600_max_seconds)
            return wdt_out_of_range;
        plat3_wdt(milliseconds);
        return wdt_started;
    case platform_e38: return enable_e38_watchdog(seconds);
    default: detail::unsupported("EnableSysWDT"); return 0;
    }
}

void ReloadSysWDT(void)
{
    switch (GetPlatform()) {
    case platform_r3600_pci:
    case platform_r3600: plat3_wdt_rlod(); return;
    case platform_e38:
        if (E38XX_WDT_fd != -1) {
            int unused = 0; // the keep-alive carries no value
            os::ioctl(E38XX_WDT_fd, WDIOC_KEEPALIVE, &unused);
        }
        return;
    default: detail::unsupported("ReloadSysWDT"); return;
    }
}

void DisableSysWDT(void)
{
    switch (GetPlatform()) {
    case platform_geode:
    case platform_z520: watchdog_request(SLOT_WDT_DISABLE, system_watchdog_sel, 0); return;
    case platform_r3600_pci:
    case platform_r3600: plat3_wdt_dis(); return;
    case platform_e38:
        if (E38XX_WDT_fd != -1)
            magic_close(E38XX_WDT_fd);
        return;
    default: detail::unsupported("DisableSysWDT"); return;
    }
}

void EnableWDT(unsigned int value)
{
    // These boards' timer ticks every 2 ms.
    const int platform = GetPlatform();
    if (platform == platform_r3600_pci || platform == platform_e38)
        value >>= 1;
    watchdog_request(SLOT_WDT_ENABLE, second_watchdog_sel, value);
}

void DisableWDT(void) { watchdog_request(SLOT_WDT_DISABLE, second_watchdog_sel, 0); }

int WatchDogSWEven(void)
{
    return static_cast<int>(detail::read_value(controller_slot, SLOT_WDT_GET_EVENT, 0));
}

void ClearWDTSWEven(int value)
{
    detail::write_value(controller_slot, SLOT_WDT_CLEAR_EVENT, 0, static_cast<uint32_t>(value));
}

void EnableTimer(int value)
{
    detail::write_value(controller_slot, SLOT_TIMER_ENABLE, 0, static_cast<uint32_t>(value));
}

void DisableTimer(void)
{
    SlotRequest r{};
    detail::request(controller_slot, SLOT_TIMER_DISABLE, &r);
}

} // extern "C"
