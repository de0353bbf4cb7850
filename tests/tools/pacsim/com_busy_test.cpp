// A remote module behind its COM port's terminal answers one command at a
// time: what a program writes while the module is busy is dropped, traced,
// and never queued.
#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <string>

using namespace slotio_test;

namespace {

const std::string com_probe = std::string(TEST_BIN_DIR) + "/com_probe";

TEST(ComBusy, CommandsWrittenWhileAModuleIsBusyAreDroppedAndTraced)
{
    TempDir dir;
    const std::string trace = dir.path() + "/trace.txt";
    const std::string scenario = dir.file("s.toml", "[[com.1.module]]\n"
                                                    "name = \"4017\"\n"
                                                    "reply_delay_ms = 0\n");
    // Three commands in one write (the probe adds the last CR), read for a
    // while past the first reply's CR: one reply only. The next command,
    // written after that reply came, is answered again.
    const Outcome o = under_pacsim(
        scenario, {com_probe, "-a", "-w", "500", "/dev/ttySA0", "$00M\r$00M\r$00X", "$00X"},
        {"--trace", trace});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "\"!004017\\r\"\n\"?00\\r\"\n");
    const std::string busy = " -> dropped: module 00 is still busy with its last command\n";
    EXPECT_EQ(read_file(trace), "com 1: \"$00M\\r\" -> \"!004017\\r\"\n"
                                "com 1: \"$00M\\r\"" +
                                    busy + "com 1: \"$00X\\r\"" + busy +
                                    "com 1: \"$00X\\r\" -> \"?00\\r\"\n");
}

TEST(ComBusy, ShowCountsWhatCameOfTheCommandsOnEachPort)
{
    TempDir dir;
    const std::string scenario = dir.file("s.toml", "[[com.1.module]]\n"
                                                    "name = \"4017\"\n"
                                                    "reply_delay_ms = 0\n"
                                                    "[com.2]\n");
    // One answered, one dropped while busy, one to nobody, one line too long.
    const Outcome o = under_pacsim(
        scenario, {"/bin/sh", "-c",
                   "\"$0\" -w 300 /dev/ttySA0 \"$1\" \"$2\" \"$3\" >/dev/null && \"$4\" show",
                   com_probe, "$00M\r$00M", "$05M", std::string(280, 'x'), PACSIM_BIN});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.out.ends_with("com 1: 1 command answered, 1 ignored, 1 dropped while busy, "
                                "1 overlong line dropped\n"
                                "com 2: 0 commands answered, 0 ignored, 0 dropped while busy, "
                                "0 overlong lines dropped\n"))
        << o.out;
}

} // namespace
