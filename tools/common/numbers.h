// Numbers on a command line: decimal or 0x-hex, never negative, checked
// against the range of what they stand for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace command_line {

struct Number {
    bool ok = false;
    uint64_t value = 0;
    std::string problem; // why not, when !ok: "is out of range (0 to 255)"
};

enum class Digits { decimal_or_hex, decimal };

// Reads `text` as a decimal number or a 0x-hex number ("0x1F", "0X1f") and
// checks it lies in min..max. Signs, spaces, empty text, other bases and
// numbers too large for 64 bits are refused; so is hex where `digits` asks
// for decimal alone.
Number parse_number(std::string_view text, uint64_t min, uint64_t max,
                    Digits digits = Digits::decimal_or_hex);

// "NAME TEXT PROBLEM", the one-line complaint about an argument.
std::string number_problem(const std::string &name, std::string_view text, const Number &n);

} // namespace command_line
