/*
 * Maps a GetPlatform code to a fixed row of service flags. Codes 1 to 5 index the table directly,
 * 0 gives the "not determined" row, and any other code gives the all-false "not recognised" entry.
 * Every row is static, so the returned reference stays valid for the program's whole run.
 */
#include "boards.h"

namespace slotctl {

const Board &board_of(int platform)
{
    // name, slot count, rotary, battery, serial, SetLED, SetLED_Single, ports, SetLED on slot 0
    static const Board boards[] = {
        {"not determined", false, false, false, false, false, false, false, false},
        {"Geode", true, true, false, true, true, false, false, true},
        {"Z520", true, true, false, true, false, false, false, false},
        {"R3600 with the PCI device", true, true, true, true, true, true, true, false},
        {"E38", true, true, true, true, true, true, false, false},
        {"R3600 without the PCI device", false, true, true, true, true, true, true, false},
    };
    static const Board unknown = {
        "not recognised", false, false, false, false, false, false, false, false};
    if (platform >= 1 && platform <= 5)
        return boards[platform];
    return platform == 0 ? boards[0] : unknown;
}

} // namespace slotctl
