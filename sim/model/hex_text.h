// Numbers as the simulator's traces, notes and `show` lines print them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace pacsim {

// "0x" and at least `digits` lowercase hex digits: hex_text(0xa, 2) is "0x0a".
inline std::string hex_text(uint32_t value, int digits = 0)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*x", digits, value);
    return buf;
}

// The same with capital digits: hex_upper(0xa, 2) is "0x0A".
inline std::string hex_upper(uint32_t value, int digits = 0)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, value);
    return buf;
}

} // namespace pacsim
