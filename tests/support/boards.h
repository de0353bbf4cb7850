// The example boards by platform code, for tests that run a service on each.
#pragma once

#include "sim/model/board.h"
#include "support/sim_fixture.h"

#include <string>
#include <vector>

namespace slotio_test {

// Platform codes of the five boards, and a CPU no probe recognises.
inline constexpr int all_platforms[] = {1, 2, 3, 4, 5, 100};

// Sets the CPU and PCI list of `board` so that the library identifies it as
// `platform` (1 Geode, 2 Z520, 3 R3600 with the PCI device "e159", 4 E38,
// 5 R3600 without it, anything else a CPU no probe recognises).
inline void use_platform(pacsim::Board &board, int platform)
{
    static const char *const cpus[] = {"geode", "z520", "r3600", "e38", "r3600"};
    board.pci = {"00:00.0 0600: 17f3:6025 (rev 01)"};
    if (platform >= 1 && platform <= 5)
        board.cpuinfo = cpuinfo(cpus[platform - 1]);
    else
        board.cpuinfo = "processor\t: 0\nmodel name\t: Pentium(R) Dual-Core CPU E5300 @ 2.60GHz\n";
    if (platform == 3)
        board.pci.push_back("01:00.0 0780: 17f3:e159 (rev 01)");
}

} // namespace slotio_test
