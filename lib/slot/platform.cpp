// Board identification from the CPU name, the backplane's slot count and the
// library version.
#include "slot/platform.h"
#include "process_state.h"
#include "slot/request.h"
#include "slotio_version.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace slotio {

int Platform_val = -1;
const StateReset platform_reset([] { Platform_val = -1; });

namespace {

enum class Probe { no_match, match, cannot_start };

// Runs one shell probe and compares the start of its first output line with
// `expected` over exactly the length of `expected`. A signal that interrupts
// the read (a program's tick or timer signal, set up without SA_RESTART) is
// no end of the output: the read goes on, or the board would be taken for
// another.
Probe probe(const char *command, const char *expected)
{
    FILE *pipe = os::popen(command, "r");
    if (!pipe)
        return Probe::cannot_start;
    char line[10] = {};
    for (size_t n = 0; n + 1 < sizeof line;) {
        const int c = std::fgetc(pipe);
        if (c == EOF) {
            if (std::ferror(pipe) && errno == EINTR) {
                std::clearerr(pipe);
                continue;
            }
            break;
        }
        line[n++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    os::pclose(pipe);
    return std::strncmp(line, expected, std::strlen(expected)) == 0 ? Probe::match
                                                                    : Probe::no_match;
}

// The PCI device that tells the two R3600 boards apart.
bool r3600_pci_device_present()
{
    const int status = os::system("lspci -n | grep e159 >> /dev/null 2>&1");
    return ((status >> 8) & 0xff) == 0;
}

struct BoardProbe {
    const char *command;
    const char *expected;
    int code; // 0 for the R3600, decided by the PCI probe
};

constexpr BoardProbe probes[] = {
    {"cat /proc/cpuinfo | grep R3600 | head -1 | awk -F\" \" '{printf $5}'", "R3600", 0},
    {"cat /proc/cpuinfo | grep E38 | head -1 | awk -F\" \" '{printf $7}' | cut -c1-3", "E38",
     platform_e38},
    {"cat /proc/cpuinfo | grep Geode | awk -F\" \" '{printf $4}'", "Geode(TM)", platform_geode},
    {"cat /proc/cpuinfo | grep Z520 | head -1 | awk -F\" \" '{printf $7}'", "Z520", platform_z520},
};

// Raw slot count register value of the backplane to number of slots.
int slots_from_reg35(uint32_t raw)
{
    switch (raw) {
    case 0: return 0;
    case 1: return 1;
    case 4: return 4;
    default: return 8;
    }
}

int slots_from_reg101(uint32_t raw)
{
    switch (raw >> 4) {
    case 0: return 0;
    case 4: return 2;
    case 6: return 4;
    default: return 8;
    }
}

constexpr int backplane_slot = 9;

} // namespace
} // namespace slotio

using namespace slotio;

extern "C" {

int GetPlatform(void)
{
    if (Platform_val != -1)
        return Platform_val;
    for (const BoardProbe &p : probes) {
        const Probe result = probe(p.command, p.expected);
        if (result == Probe::cannot_start) {
            std::puts("popen() error!");
            return platform_unknown;
        }
        if (result == Probe::match) {
            Platform_val = p.code != 0
                               ? p.code
                               : (r3600_pci_device_present() ? platform_r3600_pci : platform_r3600);
            return Platform_val;
        }
    }
    return platform_unrecognised;
}

int GetSlotCount(void)
{
    switch (GetPlatform()) {
    case platform_geode:
    case platform_z520:
        return slots_from_reg35(detail::read_value(backplane_slot, SLOT_READ_REG, 35));
    case platform_r3600_pci:
    case platform_e38:
        return slots_from_reg101(detail::read_value(backplane_slot, SLOT_READ_REG, 101));
    default: detail::unsupported("GetSlotCount"); return 0;
    }
}

const char *GetSDKversion(void) { return SLOTIO_VERSION; }

} // extern "C"
