// Scenarios of a controller with a slot test fixture (4045) in every slot,
// written into a test's directory, for the slot test tools. The tick
// counter is latched: the tick test reads it and must see a steady count.
#pragma once

#include "support/files.h"
#include "support/temp_dir.h"

#include <map>
#include <string>

namespace slotio_test {

struct FixtureController {
    int slots = 8;              // 1, 2, 4 or 8 slots (2: on the R3600 board with the PCI device)
    std::string backplane = {}; // more lines of [backplane]
    std::map<int, std::string> slot = {}; // more lines of [slot.N], by slot
    std::string more = {};                // more tables at the end
};

// Writes the scenario into `dir` and returns its path.
inline std::string fixture_scenario(const TempDir &dir, const FixtureController &c)
{
    std::string text;
    if (c.slots == 2)
        text = "[board]\ncpuinfo = \"" + examples("cpuinfo/r3600.txt") +
               "\"\npci = [\"01:00.0 0780: 17f3:e159 (rev 01)\"]\ntick_latch = true\n"
               "[backplane]\nregisters = "
               "{ 101 = 0x40 }\n";
    else
        text = "[board]\ncpuinfo = \"" + examples("cpuinfo/geode.txt") +
               "\"\ntick_latch = true\n[backplane]\nregisters = { 35 = " +
               std::to_string(c.slots == 8 ? 7 : c.slots) + " }\n";
    text += c.backplane;
    for (int s = 1; s <= 8; ++s) {
        text += "[slot." + std::to_string(s) + "]\nmodule = 4045\n";
        if (const auto it = c.slot.find(s); it != c.slot.end())
            text += it->second;
    }
    text += c.more;
    return dir.file("fixtures.toml", text);
}

} // namespace slotio_test
