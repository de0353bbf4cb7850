/*
 * SLOT and the numbers arrive as strings and are checked only when the verb runs. number turns a
 * failure from parse_number into a UsageError that names the argument. on_off accepts exactly two
 * words.
 */
#include "verb.h"

#include "failure.h"
#include "numbers.h"

namespace slotctl {

void add_slot(CLI::App &verb, std::string &text, const char *range)
{
    verb.add_option("SLOT", text, range)->type_name("")->required();
}

int slot_number(const std::string &text, int first, int last)
{
    if (text.empty())
        return -1;
    return static_cast<int>(
        number("SLOT", text, static_cast<uint64_t>(first), static_cast<uint64_t>(last)));
}

uint64_t number(const std::string &name, const std::string &text, uint64_t min, uint64_t max)
{
    const Number n = parse_number(text, min, max);
    if (!n.ok)
        throw UsageError{number_problem(name, text, n)};
    return n.value;
}

bool on_off(const std::string &name, const std::string &text)
{
    // The match is exact and case-sensitive: "On" or "1" is a UsageError.
    if (text == "on")
        return true;
    if (text == "off")
        return false;
    throw UsageError{name + " " + text + " is neither on nor off"};
}

} // namespace slotctl
