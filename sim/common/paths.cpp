/*
 * Rewrites controller paths so they point into a simulated root, both single paths and every path
 * inside a shell command. Both use the same prefix list and the same /dev/null exception.
 * map_command also puts a quoted PATH assignment in front of the command so that the root's bin
 * comes first.
 */
#include "sim/common/paths.h"

#include <array>
#include <unistd.h>

namespace pacsim {
namespace {

// Each prefix ends in a slash, so "/dev" alone or "/procfs" is not mapped.
constexpr std::array<std::string_view, 3> mapped_prefixes = {"/proc/", "/usr/local/etc/ostrel/",
                                                             "/dev/"};

// rest[9] is the character just after "/dev/null", so "/dev/nullx" or "/dev/null/a" is mapped like
// any other /dev path.
bool keeps_real_path(std::string_view rest)
{
    // The null device is the host's own.
    return rest.starts_with("/dev/null") &&
           (rest.size() == 9 || rest[9] == ' ' || rest[9] == '\'' || rest[9] == '"' ||
            rest[9] == ';' || rest[9] == ')' || rest[9] == '|' || rest[9] == '&');
}

// "a/dev/x" is left alone because 'a' is not a separator.
bool is_path_start(std::string_view text, size_t pos)
{
    if (pos == 0)
        return true;
    const char before = text[pos - 1];
    return before == ' ' || before == '\t' || before == '"' || before == '\'' || before == '<' ||
           before == '>' || before == '=' || before == '(' || before == '|' || before == ';';
}

} // namespace

std::string map_path(std::string_view root, std::string_view path)
{
    if (keeps_real_path(path))
        return std::string(path);
    for (std::string_view prefix : mapped_prefixes)
        if (path.starts_with(prefix))
            return std::string(root) + std::string(path);
    return std::string(path);
}

std::string stand_ins_first(std::string_view root, const char *path)
{
    std::string rest;
    if (path) {
        rest = path;
    } else if (const size_t n = ::confstr(_CS_PATH, nullptr, 0); n > 0) {
        rest.resize(n);
        ::confstr(_CS_PATH, rest.data(), n);
        rest.resize(n - 1);
    }
    return std::string(root) + "/bin:" + rest;
}

std::string shell_quote(std::string_view text)
{
    std::string out = "'";
    for (char c : text) {
        // A quote inside becomes '\'', so it's turns into 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

std::string map_command(std::string_view root, std::string_view command)
{
    std::string out =
        "PATH=" + shell_quote(std::string(root) + "/bin") + ":\"$PATH\"; export PATH; ";
    size_t i = 0;
    while (i < command.size()) {
        // The root goes in once, before the leading slash, and the rest of the path is copied as
        // it is, so "cat /proc/x" becomes "cat <root>/proc/x".
        if (command[i] == '/' && is_path_start(command, i) && !keeps_real_path(command.substr(i))) {
            for (std::string_view prefix : mapped_prefixes) {
                if (command.substr(i).starts_with(prefix)) {
                    out += root;
                    break;
                }
            }
        }
        out += command[i];
        ++i;
    }
    return out;
}

} // namespace pacsim
