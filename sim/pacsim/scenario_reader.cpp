/*
 * Implements the checked accessors of ScenarioReader, which turn TOML nodes into values. Each
 * accessor checks a node's type and, where given, its range, then returns the value. On a bad
 * value it calls fail, which throws a ScenarioError worded as "file:line: key: what" and escaped
 * onto one line by one_line. backing_file records the file of each memory in turn, so a later
 * memory that names a file already taken is refused.
 */
#include "sim/pacsim/scenario_reader.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace pacsim {
namespace {

// `text` with every character that could break the line it is printed on
// escaped: control characters (\n, \r, \t, \xNN) and Unicode's own line
// breaks, NEL, LS and PS (\u0085, \u2028, \u2029).
std::string one_line(std::string_view text)
{
    static constexpr const char *digits = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::string_view rest = text.substr(i);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 0xF];
        } else if (rest.starts_with("\xC2\x85")) {
            out += "\\u0085";
            i += 1;
        } else if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) {
            // LS and PS share their first two bytes, so the third byte tells them apart; adding
            // two skips the rest of the sequence.
            out += rest[2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace

// Escaping happens here, so every ScenarioError's message is one line, whoever builds it.
ScenarioError::ScenarioError(const std::string &what) : std::runtime_error(one_line(what)) {}

void ScenarioReader::fail(const toml::node *node, const std::string &key,
                          const std::string &what) const
{
    std::ostringstream out;
    out << file_;
    // A source line of 0 means the position is unknown, and the message is then "file: key: what".
    if (node && node->source().begin.line)
        out << ':' << node->source().begin.line;
    out << ": " << key << ": " << what;
    throw ScenarioError(out.str());
}

void ScenarioReader::only(const toml::table &table, const std::string &prefix,
                          const std::vector<std::string_view> &known) const
{
    for (const auto &[key, node] : table) {
        bool ok = false;
        for (std::string_view k : known)
            ok = ok || key.str() == k;
        if (!ok)
            fail(&node, prefix + std::string(key.str()), "unknown key");
    }
}

void ScenarioReader::backing_file(const toml::node *node, const std::string &key,
                                  const std::string &file) const
{
    // Only files that pass are recorded, so the first memory to name a file keeps it and each
    // later one fails naming that first key.
    const FileIdentity id = identity_of(file);
    for (const auto &[other_key, other_id] : backing_files_)
        if (other_id == id)
            fail(node, key,
                 "file " + file + " is the file of " + other_key +
                     " already: two memories cannot share one file");
    backing_files_.emplace_back(key, id);
}

const toml::table &ScenarioReader::table(const toml::node &node, const std::string &key) const
{
    if (!node.is_table())
        fail(&node, key, "expected a table");
    return *node.as_table();
}

bool ScenarioReader::boolean(const toml::node &node, const std::string &key) const
{
    if (!node.is_boolean())
        fail(&node, key, "expected true or false");
    return node.as_boolean()->get();
}

std::string ScenarioReader::string(const toml::node &node, const std::string &key) const
{
    if (!node.is_string())
        fail(&node, key, "expected a string");
    return node.as_string()->get();
}

int64_t ScenarioReader::integer(const toml::node &node, const std::string &key, int64_t lo,
                                int64_t hi) const
{
    if (!node.is_integer())
        fail(&node, key, "expected an integer");
    const int64_t v = node.as_integer()->get();
    if (v < lo || v > hi)
        fail(&node, key,
             "value " + std::to_string(v) + " outside " + std::to_string(lo) + " to " +
                 std::to_string(hi));
    return v;
}

double ScenarioReader::any_number(const toml::node &node, const std::string &key,
                                  const char *expected) const
{
    // Integers are taken too, so 3 reads as 3.0.
    if (node.is_integer())
        return static_cast<double>(node.as_integer()->get());
    if (!node.is_floating_point())
        fail(&node, key, expected);
    return node.as_floating_point()->get();
}

int64_t ScenarioReader::centiseconds(const toml::node &node, const std::string &key,
                                     int64_t max_s) const
{
    const double v = any_number(node, key, "expected a number of seconds");
    // Written as a negation, so NaN fails too, since it fails every comparison.
    if (!(v >= 0 && v <= static_cast<double>(max_s)))
        fail(&node, key, "seconds outside 0 to " + std::to_string(max_s));
    const double cs = v * 100;
    // The value must land on a whole hundredth: 1.5 gives 150 and passes, while 0.125 gives 12.5,
    // is off by 0.5 and is refused.
    if (std::fabs(cs - std::round(cs)) > 1e-6 * std::max(1.0, cs))
        fail(&node, key, "seconds take at most two decimals (hundredths)");
    return std::llround(cs);
}

double ScenarioReader::real(const toml::node &node, const std::string &key, double lo, double hi,
                            const char *unit) const
{
    const double v = any_number(node, key, "expected a number");
    // Written as a negation, so NaN is also rejected.
    if (!(v >= lo && v <= hi)) {
        std::ostringstream out;
        out << "value " << v << " outside " << lo << unit << " to " << hi << unit;
        fail(&node, key, out.str());
    }
    return v;
}

ScenarioReader::FileIdentity ScenarioReader::identity_of(const std::string &file)
{
    struct stat st {};
    // An existing file gets an empty path, so two names for one inode compare equal.
    if (::stat(file.c_str(), &st) == 0)
        return {st.st_dev, st.st_ino, {}};
    std::error_code ec;
    // For a file not yet made, links in its existing directories are resolved. If that fails, the
    // path as given is normalized instead, with device and inode left at 0.
    const fs::path full = fs::weakly_canonical(fs::absolute(file, ec), ec);
    return {0, 0, (ec ? fs::path(file).lexically_normal() : full).string()};
}

} // namespace pacsim
