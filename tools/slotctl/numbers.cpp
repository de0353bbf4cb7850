#include "numbers.h"

#include <limits>

namespace slotctl {

Number parse_number(std::string_view text, uint64_t min, uint64_t max)
{
    const std::string range = "(" + std::to_string(min) + " to " + std::to_string(max) + ")";
    Number n;
    unsigned base = 10;
    std::string_view digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    if (digits.empty() || (!text.empty() && text[0] == '-')) {
        n.problem = text.starts_with("-") ? "is negative " + range
                                          : "is not a number (decimal or 0x-hex) " + range;
        return n;
    }
    uint64_t value = 0;
    bool too_large = false;
    for (const char c : digits) {
        unsigned d;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else {
            n.problem = "is not a number (decimal or 0x-hex) " + range;
            return n;
        }
        if (value > (std::numeric_limits<uint64_t>::max() - d) / base)
            too_large = true;
        else
            value = value * base + d;
    }
    if (too_large || value < min || value > max) {
        n.problem = "is out of range " + range;
        return n;
    }
    n.ok = true;
    n.value = value;
    return n;
}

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

std::string number_problem(const std::string &name, std::string_view text, const Number &n)
{
    return name + " " + std::string(text) + " " + n.problem;
}

} // namespace slotctl
