// Checks on the raw text of a scenario file, made before the TOML parser
// sees it, so that no file can make the parser misbehave.
//
// The parser (toml++ 3.3) recurses once per level of nesting while it
// builds, walks and frees the document: a table header or key with tens of
// thousands of dotted parts overflows the stack. Asked whether a character
// is a blank, it reaches a point it marks unreachable for many non-ASCII
// characters (U+02B9, say); it asks that outside strings, after a backslash
// in a string, and of every character of a value that is no string, array
// or inline table. And it trips assertions of its own on a table header
// that does not start with a key ("[=]") and on "}" in an array ("[}").
// So a scenario is refused unless it is:
//   - at most max_scenario_bytes long, with no line longer than
//     max_scenario_line bytes;
//   - valid UTF-8 (no overlong forms, no surrogates, nothing beyond
//     U+10FFFF), with no control characters but TAB, LF and CR;
//   - ASCII outside strings and comments (a UTF-8 byte order mark may
//     lead), where a string is one that starts where a key or value may,
//     and ASCII right after a backslash and the blanks that follow it;
//   - free of table headers that do not start with a key, and of "}" in
//     arrays;
//   - nested at most max_scenario_depth levels deep, counting two levels for
//     each dotted part of a table header (a part may be an array of tables
//     and its table), one for each dotted part of a key, and one for each
//     array and inline table a value opens.
// Of valid TOML this refuses only what no scenario needs: deep nesting,
// long lines and files, and a non-ASCII character right after a line-ending
// backslash. The parser reports what else is wrong.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pacsim {

inline constexpr size_t max_scenario_bytes = 1 << 20;
inline constexpr size_t max_scenario_line = 4096;
inline constexpr int max_scenario_depth = 32;

// The first rule the text breaks: its line (counted from 1) and what is wrong.
struct TextFault {
    int line = 0;
    std::string what;
};

std::optional<TextFault> check_scenario_text(std::string_view text);

} // namespace pacsim
