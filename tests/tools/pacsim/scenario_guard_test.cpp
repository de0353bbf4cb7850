// pacsim against scenario files made to break it: text the TOML parser
// cannot take safely, files that are no regular files or too large, and
// errors whose text would spread over more than one line. Each is refused
// with one line and exit status 2, within bounds of time and memory.
#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace slotio_test;

namespace {

// Every run is bounded, so that a pacsim that would recurse, read or wait
// for ever ends and fails the test instead.
Outcome pacsim_run(const std::string &scenario)
{
    return run_program(bounded({PACSIM_BIN, "run", scenario, "--", "/bin/true"}, 30, 256));
}

std::string corpus(const std::string &name) { return std::string(SIM_SCENARIO_DIR) + "/" + name; }

// The message is "pacsim: FILE" and `after`, on exactly one line.
void expect_refused(const Outcome &o, const std::string &file, const std::string &after,
                    const std::string &what)
{
    EXPECT_EQ(o.status, 2) << what << "\n" << o.err;
    EXPECT_EQ(o.err, "pacsim: " + file + after + "\n") << what;
    EXPECT_EQ(o.out, "") << what;
}

std::string repeat(const std::string &part, int times, const std::string &between = "")
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += (i ? between : "") + part;
    return out;
}

TEST(ScenarioGuard, InputsThatCrashedTheParserAreRefused)
{
    const std::pair<const char *, const char *> cases[] = {
        // 40,000 dotted parts: the parser's recursion overflowed the stack.
        {"dotted-header.toml", ":1: line longer than 4096 bytes"},
        // U+02B9 where whitespace or a key may stand: the parser reached a
        // point it marks unreachable.
        {"non-ascii-outside-string.toml", ":1: non-ASCII character outside a string or comment"},
        // The same question, asked of each character of a value the parser
        // reads to its end, and of what follows a backslash in a string.
        {"non-ascii-in-a-value.toml", ":2: non-ASCII character outside a string or comment"},
        {"non-ascii-after-backslash.toml", ":3: non-ASCII character after a backslash"},
        // Assertions inside the parser.
        {"header-without-key.toml", ":3: a table header must start with a key"},
        {"brace-in-array.toml", ":2: '}' inside an array"},
    };
    for (const auto &[name, message] : cases)
        expect_refused(pacsim_run(corpus(name)), corpus(name), message, name);
}

struct TextCase {
    std::string text;
    std::string message; // after "pacsim: FILE"
};

TEST(ScenarioGuard, TextMustBeUtf8WithoutControlCharacters)
{
    TempDir dir;
    const TextCase cases[] = {
        {"# \x80\n", ":1: not UTF-8: byte 0x80"},
        {"[board]\n# \xC0\xAF\n", ":2: not UTF-8: byte 0xC0"},
        {"[board]\nname = \"\xE0\x80\xAF\"\n", ":2: not UTF-8: overlong form of U+002F"},
        {"# \xF0\x80\x80\xAF\n", ":1: not UTF-8: overlong form of U+002F"},
        {"name = \"\xED\xA0\x80\"\n", ":1: not UTF-8: surrogate U+D800"},
        {"# \xF4\x90\x80\x80\n", ":1: not UTF-8: beyond U+10FFFF"},
        {"# \xF5\x80\x80\x80\n", ":1: not UTF-8: byte 0xF5"},
        {"# \xFF\n", ":1: not UTF-8: byte 0xFF"},
        {"\n\n# \xE2\x82", ":3: not UTF-8: byte 0xE2 starts an incomplete sequence"},
        {"# \xE2\x82x\n", ":1: not UTF-8: byte 0xE2 starts an incomplete sequence"},
        {std::string("[board]\x00\n", 9), ":1: control character 0x00"},
        {"[board]\nname = \"a\x1b[2Jb\"\n", ":2: control character 0x1B"},
        {"# \x7F\n", ":1: control character 0x7F"},
        {"\x0c[board]\n", ":1: control character 0x0C"},
    };
    for (const TextCase &c : cases) {
        const std::string file = dir.file("bad.toml", c.text);
        expect_refused(pacsim_run(file), file, c.message, c.text);
    }
}

TEST(ScenarioGuard, TextThatTripsTheParserIsRefused)
{
    TempDir dir;
    const std::string outside = ": non-ASCII character outside a string or comment";
    const std::string header = ": a table header must start with a key";
    const TextCase cases[] = {
        // Non-ASCII characters the parser asks "is this a blank?" of.
        {"[x]\n\xC2\xA1", ":2" + outside},
        {"a = 1\xE3\x80\x81\n", ":1" + outside},
        {"a = 1.5'''\xEF\xAC\xA6'''\n", ":1" + outside},
        {"a = [1['\xE2\xB1\x9E']]\n", ":1" + outside},
        {"a = \"\"\"\\ \r\n\n \xCA\xB9\"\"\"\n", ":3: non-ASCII character after a backslash"},
        // The parser would stop before these characters; they are refused
        // all the same, as the check does not follow every error it makes.
        {"a = \"x\"'\xCA\xB9'\n", ":1" + outside},
        {"[a]'\xCA\xB9'\n", ":1" + outside},
        {"a = \"\\\xCA\xB9\"\n", ":1: non-ASCII character after a backslash"},
        // Assertions.
        {"[=]\n", ":1" + header},
        {"[\r\n", ":1" + header},
        {"[[ .a]]\n", ":1" + header},
        {"[[[a]]]\n", ":1" + header},
        {"x = 1\n\t[\t#]\n", ":2" + header},
        {"a = [}\n", ":1: '}' inside an array"},
        {"a = [1,\n}\n", ":2: '}' inside an array"},
        {"a = {b = [}]}\n", ":1: '}' inside an array"},
    };
    for (const TextCase &c : cases) {
        const std::string file = dir.file("bad.toml", c.text);
        expect_refused(pacsim_run(file), file, c.message, c.text);
    }
}

TEST(ScenarioGuard, NestingAndLinesAreBounded)
{
    TempDir dir;
    const std::string too_deep = ": tables, arrays and dotted keys nested more than 32 levels deep";
    const TextCase cases[] = {
        // Two levels for each part of a table header, one for each part of
        // a key, one for each array or inline table.
        {"[" + repeat("a", 17, ".") + "]\n", ":1" + too_deep},
        {"[[" + repeat("a", 17, ".") + "]]\n", ":1" + too_deep},
        {"\n" + repeat("a", 33, " . ") + " = 1\n", ":2" + too_deep},
        {"[" + repeat("a", 8, ".") + "]\n" + repeat("b", 17, ".") + " = 1\n", ":2" + too_deep},
        {"a = " + repeat("[", 32) + repeat("]", 32) + "\n", ":1" + too_deep},
        {"a = " + repeat("{b = ", 16) + "1" + repeat("}", 16) + "\n", ":1" + too_deep},
        {"a = {" + repeat("b", 31, ".") + " = 1}\n", ":1" + too_deep},
        {"a = [{b = 1}, {" + repeat("c", 31, ".") + " = 1}]\n", ":1" + too_deep},
        // Arrays may spread over lines: the fault is on the line it is found.
        {"a = [\n" + repeat("[\n", 40), ":32" + too_deep},
        {"# " + std::string(4095, 'x') + "\n", ":1: line longer than 4096 bytes"},
        {"\n" + std::string(5000, '['), ":2: line longer than 4096 bytes"},
    };
    for (const TextCase &c : cases) {
        const std::string file = dir.file("bad.toml", c.text);
        expect_refused(pacsim_run(file), file, c.message, c.text.substr(0, 80));
    }
}

TEST(ScenarioGuard, WhatFitsTheBoundsReachesTheScenarioReader)
{
    // At the bounds, and with brackets, dots and any character inside
    // strings and comments: the text passes to the parser, and the reader
    // names the first key it does not know.
    TempDir dir;
    const std::string deep_header = "[" + repeat("a", 16, ".") + "]\n";
    const TextCase cases[] = {
        {deep_header, ":1: a: unknown key"},
        {repeat("a", 32, ".") + " = 1\n", ":1: a: unknown key"},
        {"a = " + repeat("[", 31) + repeat("]", 31) + "\n", ":1: a: unknown key"},
        {"a = {" + repeat("b", 30, ".") + " = 1, c = 2}\n", ":1: a: unknown key"},
        {"a = [{b.c = 1}, {b.c = 1}, [[1.5, 2.5]], 1979-05-27T07:32:00.999Z]\n",
         ":1: a: unknown key"},
        {"# " + std::string(4094, 'x') + "\n[x]\n", ":2: x: unknown key"},
        {"[board]\n"
         "name = \"" +
             repeat("[{.", 100) +
             "\" # [[[[ a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.r.s.t.u.v.w.x.y.z.a.b.c.d.e.f.g.h\n"
             "pci = ['" +
             repeat("[.{", 100) + "', \"\\\"[[.\", '''\n" + repeat("[.", 100) + "\n'''']\n" +
             "x = 1\n",
         ":6: board.x: unknown key"},
        {"[board]\nname = \"\"\"\n" + repeat("\\\"\"\"[.", 50) + "\n\"\"\"\"\"\nx = 1\n",
         ":5: board.x: unknown key"},
        {"\xEF\xBB\xBF[x]\n", ":1: x: unknown key"},
        {"[ \"x\" ]\n[[ 'y' ]]\n", ":1: x: unknown key"},
        {"[board]\nname = \"\"\"\\\n  x \xCA\xB9\\\n\"\"\"\nx = \"\\u00e9\"\n",
         ":5: board.x: unknown key"},
        {"[board]\nname = \"Genf \xC3\xA9 \xCA\xB9 \xF0\x9F\x9A\x80\" # \xE2\x80\xA8 \xCA\xB9\nx = "
         "1\n",
         ":3: board.x: unknown key"},
    };
    for (const TextCase &c : cases) {
        const std::string file = dir.file("ok.toml", c.text);
        expect_refused(pacsim_run(file), file, c.message, c.text.substr(0, 80));
    }
}

TEST(ScenarioGuard, ScenarioFileIsARegularFileOfBoundedSize)
{
    TempDir dir;
    const std::string large =
        dir.file("large.toml", repeat("# " + std::string(99, 'x') + "\n", (1 << 20) / 102 + 1));
    expect_refused(pacsim_run(large), large,
                   ": cannot read the scenario file: larger than 1048576 bytes", "large");
    const std::string fifo = dir.file("fifo.toml");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    expect_refused(pacsim_run(fifo), fifo, ": cannot read the scenario file: not a regular file",
                   "fifo");
    expect_refused(pacsim_run(dir.path()), dir.path(),
                   ": cannot read the scenario file: not a regular file", "directory");
    expect_refused(pacsim_run("/dev/zero"), "/dev/zero",
                   ": cannot read the scenario file: not a regular file", "device");
}

TEST(ScenarioGuard, FilesAScenarioNamesAreRegularFilesOfBoundedSize)
{
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    dir.file("large.txt", std::string((1 << 20) + 1, 'x'));
    dir.file("real.txt", "processor\t: 0\n");
    ASSERT_EQ(symlink("real.txt", dir.file("link.txt").c_str()), 0);
    const std::pair<std::string, std::string> cases[] = {
        // A FIFO blocked for ever.
        {dir.file("fifo"), "cannot read " + dir.file("fifo") + ": not a regular file"},
        {dir.path(), "cannot read " + dir.path() + ": not a regular file"},
        {dir.file("large.txt"),
         "cannot read " + dir.file("large.txt") + ": larger than 1048576 bytes"},
        {dir.file("none.txt"),
         "cannot read " + dir.file("none.txt") + ": No such file or directory"},
    };
    for (const auto &[name, message] : cases) {
        const std::string file = dir.file("s.toml", "[board]\ncpuinfo = \"" + name + "\"\n");
        expect_refused(pacsim_run(file), file, ":2: board.cpuinfo: " + message, name);
    }
    // /dev/zero was read until memory ran out.
    const std::string zero = corpus("cpuinfo-dev-zero.toml");
    expect_refused(pacsim_run(zero), zero,
                   ":2: board.cpuinfo: cannot read /dev/zero: not a regular file", zero);
    // A regular file, also through a link, is read (relative to the scenario).
    const std::string file = dir.file("s.toml", "[board]\ncpuinfo = \"link.txt\"\n");
    const Outcome o = run_program(bounded(
        {PACSIM_BIN, "run", file, "--", "/bin/sh", "-c", "cat \"$PACSIM_ROOT/proc/cpuinfo\""}, 30,
        256));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "processor\t: 0\n");
}

// Two memories backed by one file would overwrite each other's bytes: the
// same file by any path, link or hard link is refused, naming both keys.
TEST(ScenarioGuard, TwoMemoriesCannotShareABackingFile)
{
    TempDir dir;
    dir.file("chip.bin", std::string(65536, '\xff'));
    ASSERT_EQ(symlink("chip.bin", dir.file("link.bin").c_str()), 0);
    ASSERT_EQ(link(dir.file("chip.bin").c_str(), dir.file("hard.bin").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("d").c_str(), 0700), 0);
    ASSERT_EQ(symlink("d", dir.file("alias").c_str()), 0);
    const std::string board = "[board]\ncpuinfo = \"" + examples("cpuinfo/r3600.txt") + "\"\n";
    const auto controller = [](const std::string &key, const std::string &file) {
        return "[controller]\n" + key + " = \"" + file + "\"\n";
    };
    const auto i2c = [](const std::string &file) {
        return "[[i2c.0.eeprom]]\naddress = 0x50\ntype = \"24c512\"\nfile = \"" + file + "\"\n";
    };
    const std::string spi = "[spi.0.0]\nfile = \"same.bin\"\n";
    const std::string shared = ": two memories cannot share one file";
    const TextCase cases[] = {
        // Not there yet: the same path, also spelled another way.
        {board + controller("eeprom_file", "same.bin") + i2c("same.bin"),
         ":8: i2c.0.eeprom[0].file: file " + dir.file("same.bin") +
             " is the file of controller.eeprom_file already" + shared},
        {board + controller("eeprom_file", "same.bin") + spi,
         ":6: spi.0.0.file: file " + dir.file("same.bin") +
             " is the file of controller.eeprom_file already" + shared},
        {board + "[controller]\nsram_file = \"d/x.bin\"\neeprom_file = \"alias/../d/x.bin\"\n",
         ":5: controller.eeprom_file: file " + dir.file("alias/../d/x.bin") +
             " is the file of controller.sram_file already" + shared},
        {board + "[controller]\nsram_file = \"d/x.bin\"\neeprom_file = \"alias/x.bin\"\n",
         ":5: controller.eeprom_file: file " + dir.file("alias/x.bin") +
             " is the file of controller.sram_file already" + shared},
        // There: a link and a hard link to it are the same file.
        {board + controller("eeprom_file", "chip.bin") + i2c("link.bin"),
         ":8: i2c.0.eeprom[0].file: file " + dir.file("link.bin") +
             " is the file of controller.eeprom_file already" + shared},
        {board + controller("eeprom_file", "hard.bin") + i2c("chip.bin"),
         ":8: i2c.0.eeprom[0].file: file " + dir.file("chip.bin") +
             " is the file of controller.eeprom_file already" + shared},
        {board + i2c("chip.bin") + "[[i2c.1.eeprom]]\naddress = 0x50\ntype = \"24c512\"\n" +
             "file = \"link.bin\"\n",
         ":10: i2c.1.eeprom[0].file: file " + dir.file("link.bin") +
             " is the file of i2c.0.eeprom[0].file already" + shared},
    };
    for (const TextCase &c : cases) {
        const std::string file = dir.file("s.toml", c.text);
        expect_refused(pacsim_run(file), file, c.message, c.text);
    }
    // Files of their own, side by side in one directory, are taken.
    const std::string file =
        dir.file("s.toml", board + controller("eeprom_file", "chip.bin") + i2c("other.bin"));
    EXPECT_EQ(pacsim_run(file).status, 0);
}

TEST(ScenarioGuard, EveryErrorIsOneLine)
{
    TempDir dir;
    // Line breaks in a key name: escaped in the message.
    const TextCase cases[] = {
        {"[board]\nname = \"x\"\n\"a\\nb\" = 1\n", ":3: board.a\\nb: unknown key"},
        {"[slot.\"1\\r\\n2\"]\n", ":1: slot.1\\r\\n2: module slots are numbered 1 to 8"},
        {"[\"\\u2028\\u0085\\u2029\\t\\u001b\"]\n",
         ":1: \\u2028\\u0085\\u2029\\t\\x1B: unknown key"},
    };
    for (const TextCase &c : cases) {
        const std::string file = dir.file("bad.toml", c.text);
        expect_refused(pacsim_run(file), file, c.message, c.text);
    }
    const std::string file = corpus("key-with-line-break.toml");
    expect_refused(pacsim_run(file), file, ":3: board.a\\nb: unknown key", file);

    // The parser's own messages quote the text, here a key with a Unicode
    // line separator in it.
    const std::string dup = dir.file("dup.toml", "'\xE2\x80\xA8' = 1\n'\xE2\x80\xA8' = 2\n");
    const Outcome o = pacsim_run(dup);
    EXPECT_EQ(o.status, 2);
    EXPECT_TRUE(o.err.starts_with("pacsim: " + dup +
                                  ":2: Error while parsing key-value pair: cannot redefine"))
        << o.err;
    EXPECT_NE(o.err.find("\\u2028"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("\xE2\x80\xA8"), std::string::npos) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
}

} // namespace
