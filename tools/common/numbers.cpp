/*
 * Turns command-line text into a checked 64-bit number. parse_number chooses the base, reads each
 * digit with an overflow guard, then checks the range, and leaves the reason for any refusal in
 * Number::problem. number_problem puts the argument's name and text in front of that reason.
 */
#include "numbers.h"

#include <limits>

namespace command_line {

Number parse_number(std::string_view text, uint64_t min, uint64_t max, Digits digits)
{
    const std::string range = "(" + std::to_string(min) + " to " + std::to_string(max) + ")";
    const std::string not_a_number = digits == Digits::decimal
                                         ? "is not a number (decimal) "
                                         : "is not a number (decimal or 0x-hex) ";
    Number n;
    unsigned base = 10;
    std::string_view rest = text;
    // "0x" is taken as a prefix only when more follows it, so "0x" alone stays whole and fails at
    // its 'x' as not a number.
    if (digits == Digits::decimal_or_hex && rest.size() > 2 && rest[0] == '0' &&
        (rest[1] == 'x' || rest[1] == 'X')) {
        base = 16;
        rest.remove_prefix(2);
    }
    // Empty text, or nothing after the prefix, is not a number. A leading '-' is reported as
    // negative; '+' or a space fails later as a non-digit.
    if (rest.empty() || (!text.empty() && text[0] == '-')) {
        n.problem = text.starts_with("-") ? "is negative " + range : not_a_number + range;
        return n;
    }
    uint64_t value = 0;
    bool too_large = false;
    for (const char c : rest) {
        unsigned d;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else {
            n.problem = not_a_number + range;
            return n;
        }
        // value * base + d fits in 64 bits exactly when value <= (max - d) / base. Digits after an
        // overflow are still read, so a bad character reports "not a number" rather than "out of
        // range".
        if (value > (std::numeric_limits<uint64_t>::max() - d) / base)
            too_large = true;
        else
            value = value * base + d;
    }
    // With min 0 and max 255, "0x100" reads as 256 and gives "is out of range (0 to 255)".
    if (too_large || value < min || value > max) {
        n.problem = "is out of range " + range;
        return n;
    }
    n.ok = true;
    n.value = value;
    return n;
}

std::string number_problem(const std::string &name, std::string_view text, const Number &n)
{
    return name + " " + std::string(text) + " " + n.problem;
}

} // namespace command_line
