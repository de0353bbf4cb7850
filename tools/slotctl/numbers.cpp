/*
 * Builds the hex digits least significant first, prepending each one, and the do-while yields "0"
 * for zero, so hex_text(0, 2) is "0x00".
 */
#include "numbers.h"

namespace slotctl {

std::string hex_text(uint64_t value, int digits)
{
    std::string out;
    do {
        out.insert(out.begin(), "0123456789abcdef"[value & 15]);
        value >>= 4;
    } while (value);
    if (static_cast<int>(out.size()) < digits)
        out.insert(0, static_cast<size_t>(digits) - out.size(), '0');
    return "0x" + out;
}

} // namespace slotctl
