/*
 * Parses the words of `pacsim set` commands: numbers taken with base 0 (decimal, 0x hex, leading-0
 * octal), slot numbers, the rest of a line, and hex text of a bit width.
 */
#include "sim/kinds/command_words.h"
#include "sim/model/hex_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace pacsim {

bool number(const std::string &text, uint32_t max, uint32_t &out)
{
    // Empty text would leave `end` on the terminator and pass as 0.
    if (text.empty())
        return false;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // Overflow gives strtoull's maximum, which also fails `v > max`.
    if (*end || v > max || text[0] == '-')
        return false;
    out = static_cast<uint32_t>(v);
    return true;
}

bool signed_number(const std::string &text, int64_t &out)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 0);
    if (*end || errno == ERANGE)
        return false;
    out = v;
    return true;
}

bool module_slot(const std::string &text, int &slot)
{
    uint32_t n = 0;
    if (!number(text, 8, n) || n < 1)
        return false;
    slot = static_cast<int>(n);
    return true;
}

std::string_view after_words(std::string_view text, int n)
{
    size_t at = 0;
    // With n = 1 on "set  a b", the first pass skips "set" and the second lands on "a", giving "a
    // b"; fewer than n + 1 words give empty.
    for (int i = 0; i <= n; ++i) {
        at = text.find_first_not_of(' ', at);
        if (at == std::string_view::npos)
            return {};
        if (i < n)
            at = text.find(' ', at);
    }
    return text.substr(at);
}

std::string hex(uint32_t value, int width_bits) { return hex_text(value, width_bits / 4); }

} // namespace pacsim
