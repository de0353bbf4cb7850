// Numbers on slotctl's command line: decimal or 0x-hex, never negative,
// checked against the range of what they stand for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace slotctl {

struct Number {
    bool ok = false;
    uint64_t value = 0;
    std::string problem; // why not, when !ok: "is out of range (0 to 255)"
};

// Reads `text` as a decimal number or a 0x-hex number ("0x1F", "0X1f") and
// checks it lies in min..max. Signs, spaces, empty text, other bases and
// numbers too large for 64 bits are refused.
Number parse_number(std::string_view text, uint64_t min, uint64_t max);

// "NAME TEXT PROBLEM", the one-line complaint about an argument.
std::string number_problem(const std::string &name, std::string_view text, const Number &n);

// "0x" and `value` in hex, at least `digits` digits: hex_text(0xf0, 4) is
// "0x00f0".
std::string hex_text(uint64_t value, int digits);

} // namespace slotctl
