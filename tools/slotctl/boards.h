// The five processor boards and which controller services each one offers.
// A service a board does not offer prints the library's unsupported-API
// message, so slotctl asks this table first and shows "n/a" instead.
#pragma once

namespace slotctl {

struct Board {
    const char *name;
    bool slot_count;  // GetSlotCount: the backplane's slot count register
    bool rotary;      // GetRotaryID
    bool battery;     // BatteryStatus
    bool serial;      // Fetch_ID
    bool led_pattern; // SetLED
    bool led_single;  // SetLED_Single
    bool ports;       // rotary, battery (and board 5's serial number) on x86 ports
    bool led_slot0;   // SetLED is a request on slot 0
};

// The board of a GetPlatform code; codes 0 (not determined) and 100 (not
// recognised) offer none of these services.
const Board &board_of(int platform);

} // namespace slotctl
