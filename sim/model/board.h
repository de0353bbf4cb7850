// What a scenario says about the processor board: its CPU and PCI devices,
// from which the library tells the five boards apart, and the switches,
// sensors and system files that belong to the board rather than to a slot.
#pragma once

#include "slot/platform.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pacsim {

// The boards by the codes the library gives them (platform_geode ...).
using enum slotio::PlatformCode;

// What goes wrong on platform 5's 1-Wire line.
enum class OneWireFault {
    none,
    no_presence, // no chip answers: the line stays high
    stuck_low,   // something holds the line low for good
};

struct Board {
    std::string name;             // free text, for messages
    std::string cpuinfo;          // text of /proc/cpuinfo
    std::vector<std::string> pci; // lines of `lspci -n`
    int series = 4000;            // 5000: the marker file of the 5000 series exists

    int rotary = 0;               // rotary switch position, 0 to 15
    bool battery_low = false;     // the battery sensor reads low
    uint32_t status = 0;          // the slot driver's system status word
    int64_t uptime_cs = 360025;   // /proc/uptime at the start, in hundredths of a second
    uint32_t tick_rate_hz = 1000; // the backplane's tick counter (registers 20-23)
    bool watchdog_module = true;  // iTCO_wdt loaded (E38 board)
    bool watchdog_device = true;  // /dev/watchdog exists (E38 board)
    bool port_privilege = true;   // false: iopl is refused (no raw-I/O privilege)

    // Platform 5's DS2502 on its 1-Wire line: the 64-bit ROM (family code,
    // six serial bytes, CRC-8 of the seven) and what is wrong on the line.
    std::array<uint8_t, 8> serial_rom = {0x02, 0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00, 0xA2};
    OneWireFault serial_fault = OneWireFault::none;

    // The backplane keeps the tick count of a register 20 read for the reads
    // of 21 to 23, so that a carry between the four reads cannot tear it.
    // The controller's backplane does not: a scenario asks for it where a
    // test needs a steady count.
    bool tick_latch = false;

    // What platform_of last worked out, and from which text: the models ask
    // for the platform on nearly every request.
    struct PlatformMemo {
        std::string cpuinfo;
        std::vector<std::string> pci;
        int platform = 0; // not worked out yet
    };
    mutable PlatformMemo platform_memo;
};

// The board as the library's identification sees it: 1 Geode, 2 Z520,
// 3 R3600 with the PCI device "e159", 4 E38, 5 R3600 without it, 100 none of
// them. The same probes on the same text: the CPU name field of the first
// line naming the CPU. Worked out again only when the CPU text or the PCI
// list has changed since the last call.
int platform_of(const Board &board);

} // namespace pacsim
