#include "sim/pacsim/scenario_text.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace pacsim {
namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

std::string hex(unsigned value, int digits)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, value);
    return buf;
}

// Line lengths, UTF-8 and control characters.
std::optional<TextFault> check_encoding(std::string_view t)
{
    int line = 1;
    size_t line_start = 0;
    size_t i = 0;
    while (i < t.size()) {
        const auto c = static_cast<unsigned char>(t[i]);
        if (c == '\n') {
            ++line;
            line_start = ++i;
            continue;
        }
        if (i - line_start >= max_scenario_line)
            return TextFault{line,
                             "line longer than " + std::to_string(max_scenario_line) + " bytes"};
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7f)
                return TextFault{line, "control character 0x" + hex(c, 2)};
            ++i;
            continue;
        }
        // The lead byte gives the length and the smallest code point that
        // needs it; C0, C1 and F5 to FF never lead.
        size_t follow = 0;
        uint32_t cp = 0, least = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            follow = 1, cp = c & 0x1F, least = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            follow = 2, cp = c & 0x0F, least = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            follow = 3, cp = c & 0x07, least = 0x10000;
        } else {
            return TextFault{line, "not UTF-8: byte 0x" + hex(c, 2)};
        }
        for (size_t k = 1; k <= follow; ++k) {
            const auto b = i + k < t.size() ? static_cast<unsigned char>(t[i + k]) : 0;
            if ((b & 0xC0) != 0x80)
                return TextFault{line, "not UTF-8: byte 0x" + hex(c, 2) +
                                           " starts an incomplete "
                                           "sequence"};
            cp = cp << 6 | (b & 0x3F);
        }
        if (cp < least)
            return TextFault{line, "not UTF-8: overlong form of U+" + hex(cp, 4)};
        if (cp >= 0xD800 && cp <= 0xDFFF)
            return TextFault{line, "not UTF-8: surrogate U+" + hex(cp, 4)};
        if (cp > 0x10FFFF)
            return TextFault{line, "not UTF-8: beyond U+10FFFF"};
        i += follow + 1;
    }
    return std::nullopt;
}

// Walks the text as TOML structures it: comments, strings, table headers,
// keys and values, and the arrays and inline tables values open. Only what
// a valid document can hold is told apart; on anything else the walk goes
// on counting at least as deep as a parser could get before it gives up.
class ShapeCheck {
  public:
    explicit ShapeCheck(std::string_view text) : t_(text) {}

    std::optional<TextFault> run()
    {
        if (t_.starts_with(byte_order_mark))
            start_ = i_ = byte_order_mark.size();
        while (i_ < t_.size() && !fault_)
            step();
        return fault_;
    }

  private:
    struct Frame {
        bool table;    // an inline table; else an array
        int key_parts; // of the key being read or last read in it
    };

    void step()
    {
        const char c = t_[i_];
        if (c == '\n') {
            ++line_;
            ++i_;
            if (frames_.empty()) { // the statement ends with its line
                line_start_ = true;
                in_key_ = false;
                key_parts_ = 0;
            }
            return;
        }
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i_;
            return;
        }
        if (c == '#') {
            while (i_ < t_.size() && t_[i_] != '\n')
                ++i_;
            return;
        }
        if (string_starts()) {
            skip_string();
            return;
        }
        if (static_cast<unsigned char>(c) >= 0x80) {
            fail("non-ASCII character outside a string or comment");
            return;
        }
        if (line_start_) {
            line_start_ = false;
            if (c == '[' && frames_.empty()) {
                header();
                return;
            }
            in_key_ = true;
            key_parts_ = 1;
            check_depth();
        }
        if (!in_key_ && std::string_view("[]{},").find(c) == std::string_view::npos) {
            word();
            return;
        }
        ++i_;
        if (in_key_) {
            key_char(c);
            return;
        }
        switch (c) {
        case '[':
            frames_.push_back({false, 0});
            check_depth();
            break;
        case '{':
            frames_.push_back({true, 1});
            in_key_ = true;
            check_depth();
            break;
        case ']':
            if (!frames_.empty() && !frames_.back().table)
                frames_.pop_back();
            break;
        case '}':
            // In an array the parser takes "}" for the start of a value and
            // trips an assertion ("[}", "[1, }").
            if (!frames_.empty() && !frames_.back().table)
                fail("'}' inside an array");
            else if (!frames_.empty())
                frames_.pop_back();
            break;
        case ',':
            if (!frames_.empty() && frames_.back().table) {
                in_key_ = true;
                frames_.back().key_parts = 1;
            }
            break;
        }
    }

    // A value that is no string, array or inline table: a number, date,
    // boolean or anything else up to the next blank, line break, bracket,
    // comma or comment. The parser reads it to its end asking of each
    // character whether it ends it, a question that reaches a point it
    // marks unreachable for some non-ASCII characters; a quote in it
    // starts no string.
    void word()
    {
        for (; i_ < t_.size(); ++i_) {
            const char c = t_[i_];
            if (std::string_view(" \t\r\n]},#").find(c) != std::string_view::npos)
                return;
            if (static_cast<unsigned char>(c) >= 0x80) {
                fail("non-ASCII character outside a string or comment");
                return;
            }
        }
    }

    void key_char(char c)
    {
        int &parts = frames_.empty() ? key_parts_ : frames_.back().key_parts;
        if (c == '.') {
            ++parts;
            check_depth();
        } else if (c == '=') {
            in_key_ = false;
        } else if (c == '}' && !frames_.empty() && frames_.back().table) {
            frames_.pop_back(); // "{}" or a trailing comma
            in_key_ = false;
        }
    }

    // "[a.b]" or "[[a.b]]", from its first bracket to its first closing one.
    void header()
    {
        ++i_;
        int parts = 1;
        header_ = 2 * parts;
        // The parser takes whatever follows the brackets for the start of a
        // key ("[=]" trips an assertion in it): refuse anything else here.
        if (!header_key_follows()) {
            fail("a table header must start with a key");
            return;
        }
        while (i_ < t_.size() && !fault_) {
            const char c = t_[i_];
            if (c == '\n' || c == '#')
                break; // unterminated: the parser says so
            if (string_starts()) {
                skip_string();
                continue;
            }
            if (static_cast<unsigned char>(c) >= 0x80) {
                fail("non-ASCII character outside a string or comment");
                return;
            }
            ++i_;
            if (c == ']')
                break;
            if (c == '.') {
                ++parts;
                header_ = 2 * parts;
                check_depth();
            }
        }
        header_ = 2 * parts;
        check_depth();
    }

    // Whether what follows the header's first bracket (at i_) is a key, or
    // something the parser refuses itself before it reads one: the end of
    // the text, "]" ("[]") or a second bracket after blanks ("[ [").
    bool header_key_follows() const
    {
        size_t k = skip_blanks(i_);
        if (k < t_.size() && t_[k] == '[') {
            if (k > i_)
                return true;
            k = skip_blanks(k + 1); // "[[": an array of tables
        }
        return k >= t_.size() || t_[k] == ']' || key_start(t_[k]);
    }

    size_t skip_blanks(size_t k) const
    {
        while (k < t_.size() && (t_[k] == ' ' || t_[k] == '\t'))
            ++k;
        return k;
    }

    static bool key_start(char c)
    {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-' || c == '"' || c == '\'';
    }

    // Whether a string starts at i_: a quote where a key or value may
    // start. A quote stuck to something else is no string to the parser,
    // which reads on to the end of the word it is in (see step()).
    bool string_starts() const
    {
        const char c = t_[i_];
        if (c != '"' && c != '\'')
            return false;
        if (i_ == start_)
            return true;
        const char before = t_[i_ - 1];
        return std::string_view(" \t\r\n=[{,.").find(before) != std::string_view::npos;
    }

    void skip_string()
    {
        const char quote = t_[i_];
        const bool basic = quote == '"';
        const std::string triple(3, quote);
        if (t_.substr(i_, 3) == triple) {
            i_ += 3;
            while (i_ < t_.size()) {
                const char c = t_[i_];
                if (t_.substr(i_, 3) == triple) {
                    i_ += 3;
                    // Up to two quotes more belong to the string.
                    for (int k = 0; k < 2 && i_ < t_.size() && t_[i_] == quote; ++k)
                        ++i_;
                    return;
                }
                ++i_;
                if (c == '\n') {
                    ++line_;
                } else if (basic && c == '\\' && i_ < t_.size()) {
                    if (!ascii_after_backslash())
                        return;
                    if (t_[i_] == '\n')
                        ++line_;
                    ++i_;
                }
            }
            return; // unterminated: the parser says so
        }
        ++i_;
        while (i_ < t_.size() && t_[i_] != '\n') {
            const char c = t_[i_++];
            if (c == quote)
                return;
            if (basic && c == '\\' && i_ < t_.size() && t_[i_] != '\n') {
                if (!ascii_after_backslash())
                    return;
                ++i_;
            }
        }
    }

    // After a backslash in a basic string (at i_) the parser skips blanks
    // and line breaks, asking of each character whether it is a blank; for
    // some non-ASCII characters that question reaches a point the parser
    // marks unreachable. So the first character after them must be ASCII.
    bool ascii_after_backslash()
    {
        int line = line_;
        size_t k = i_;
        for (; k < t_.size() && (t_[k] == ' ' || t_[k] == '\t' || t_[k] == '\r' || t_[k] == '\n');
             ++k)
            line += t_[k] == '\n';
        if (k < t_.size() && static_cast<unsigned char>(t_[k]) >= 0x80) {
            fault_ = TextFault{line, "non-ASCII character after a backslash"};
            return false;
        }
        return true;
    }

    void check_depth()
    {
        int depth = header_ + key_parts_;
        for (const Frame &f : frames_)
            depth += 1 + f.key_parts;
        if (depth > max_scenario_depth)
            fail("tables, arrays and dotted keys nested more than " +
                 std::to_string(max_scenario_depth) + " levels deep");
    }

    void fail(std::string what)
    {
        if (!fault_)
            fault_ = TextFault{line_, std::move(what)};
    }

    std::string_view t_;
    size_t start_ = 0; // of the document, after a byte order mark
    size_t i_ = 0;
    int line_ = 1;
    std::optional<TextFault> fault_;
    std::vector<Frame> frames_; // open arrays and inline tables
    int header_ = 0;            // levels of the current table header
    int key_parts_ = 0;         // of the key of the statement on this line
    bool in_key_ = false;
    bool line_start_ = true;
};

} // namespace

std::optional<TextFault> check_scenario_text(std::string_view text)
{
    if (text.size() > max_scenario_bytes)
        return TextFault{0, "larger than " + std::to_string(max_scenario_bytes) + " bytes"};
    if (auto fault = check_encoding(text))
        return fault;
    return ShapeCheck(text).run();
}

} // namespace pacsim
