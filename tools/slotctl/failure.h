// What ends a verb early: a wrong command line (status 2) or a device that
// failed (status 1). main() prints either as one line on standard error.
#pragma once

#include <string>

namespace slotctl {

struct UsageError {
    std::string what; // "REG 4096 is out of range (0 to 2047)"
};

struct DeviceError {
    std::string what; // "cannot open /dev/slot3: No such file or directory"
};

} // namespace slotctl
