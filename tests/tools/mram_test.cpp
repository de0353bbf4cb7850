// mram as a whole program: the MAC record in the controller's SRAM, kept
// across pacsim runs in the scenario's SRAM file.
#include "support/files.h"
#include "support/process.h"
#include "support/served_pacsim.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

using namespace slotio_test;

namespace {

// The tool under test, built in the tools binary directory.
const std::string mram = std::string(TOOLS_BIN_DIR) + "/mram";

// The tool's usage text, spelling included, compared exactly.
const std::string usage = "Useage: Write LAN2-MAC5 LAN2-MAC6\n"
                          "example :./mram 1 2 3\n"
                          "Useage: Read LAN2 MAC address\n"
                          "example :./mram 0 0 0\n";

// A Geode controller whose SRAM is kept in sram.bin beside the scenario.
std::string scenario(const TempDir &dir, const std::string &controller = "")
{
    // `sram_file` is given without a directory; record() reads it from `dir`, beside the scenario.
    return dir.file("geode.toml", "[board]\ncpuinfo = \"" + examples("cpuinfo/geode.txt") +
                                      "\"\n[controller]\nsram_file = \"sram.bin\"\n" + controller);
}

// The last eight bytes of the SRAM file.
std::string record(const TempDir &dir)
{
    std::ifstream in(dir / "sram.bin", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A missing file reads as empty, and any file under eight bytes gives "", so a test fails
    // cleanly rather than cutting out of range.
    return all.size() < 8 ? "" : all.substr(all.size() - 8);
}

TEST(Mram, WritesAndShowsTheRecordInOnePacsim)
{
    TempDir dir;
    // One pacsim serves both runs, so the read sees the write while the same simulator still runs.
    ServedPacsim served(scenario(dir));
    // Bytes 5 and 6 are given in decimal: 18 and 52 become 0x12 and 0x34 after the four fixed
    // leading bytes, and the last two stay zero.
    const Outcome w = served.run({mram, "1", "18", "52"});
    EXPECT_EQ(w.out, "");
    EXPECT_EQ(w.status, 0);
    // Written through: the file holds the record while pacsim still runs, so
    // a pacsim that is killed now loses nothing.
    EXPECT_EQ(record(dir), std::string("\x02\x4e\x56\x4b\x12\x34\x00\x00", 8));
    const Outcome r = served.run({mram, "0", "0", "0"});
    // Six bytes in two-digit hex, each followed by a space and with no newline.
    EXPECT_EQ(r.out, "02 4e 56 4b 12 34 ");
    EXPECT_EQ(r.status, 0);
    // 524280-524287 are the last eight bytes of a 524288-byte SRAM, the same bytes record() reads
    // from the file's end.
    EXPECT_NE(served.pacsim({"show"}).out.find(
                  "MAC record (SRAM 524280-524287): 02 4e 56 4b 12 34 00 00\n"),
              std::string::npos);
}

TEST(Mram, TheRecordSurvivesAPacsimRestart)
{
    TempDir dir;
    const Outcome w = under_pacsim(scenario(dir), {mram, "1", "255", "0"});
    EXPECT_EQ(w.status, 0);
    EXPECT_EQ(record(dir), std::string("\x02\x4e\x56\x4b\xff\x00\x00\x00", 8));
    // A second pacsim reads the record back from the file; in mode 0 the "7" and "x" are ignored.
    const Outcome r = under_pacsim(scenario(dir), {mram, "0", "7", "x"});
    EXPECT_EQ(r.out, "02 4e 56 4b ff 00 ");
    EXPECT_EQ(r.status, 0);
}

TEST(Mram, ABadByteIsRefusedAndNothingWritten)
{
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string first_line;
    };
    // Only decimal 0 to 255 is taken: out of range, negative, trailing letters, empty and hex all
    // fail, naming the first bad byte.
    const Case cases[] = {
        {{"1", "300", "2"}, "byte 5 must be a number from 0 to 255: 300\n"},
        {{"1", "256", "2"}, "byte 5 must be a number from 0 to 255: 256\n"},
        {{"1", "2", "-1"}, "byte 6 must be a number from 0 to 255: -1\n"},
        {{"1", "12x", "2"}, "byte 5 must be a number from 0 to 255: 12x\n"},
        {{"1", "", "2"}, "byte 5 must be a number from 0 to 255: \n"},
        {{"1", "2", "0x12"}, "byte 6 must be a number from 0 to 255: 0x12\n"},
    };
    const std::string file = scenario(dir);
    // Seeds a known record so each refusal can be shown to leave it unchanged.
    ASSERT_EQ(under_pacsim(file, {mram, "1", "1", "2"}).status, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[2]);
        std::vector<std::string> argv = {mram};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const Outcome o = under_pacsim(file, argv);
        // The complaint comes before the usage text, with status 1.
        EXPECT_EQ(o.out, c.first_line + usage);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(record(dir), std::string("\x02\x4e\x56\x4b\x01\x02\x00\x00", 8));
    }
}

TEST(Mram, EdgeBytesAndOtherModes)
{
    TempDir dir;
    const std::string file = scenario(dir);
    ASSERT_EQ(under_pacsim(file, {mram, "1", "0", "255"}).status, 0);
    EXPECT_EQ(record(dir), std::string("\x02\x4e\x56\x4b\x00\xff\x00\x00", 8));
    // Modes 2 and -1 neither read nor write: no output, status 0, record unchanged.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"2", "1", "1"}, {"-1", "9", "9"}, {"x", "9", "9"}}) {
        SCOPED_TRACE(args[0]);
        const Outcome o = under_pacsim(file, {mram, args[0], args[1], args[2]});
        if (args[0] == "x") { // atoi gives 0: mode 0 shows the record
            EXPECT_EQ(o.out, "02 4e 56 4b 00 ff ");
        } else {
            EXPECT_EQ(o.out, "");
        }
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(record(dir), std::string("\x02\x4e\x56\x4b\x00\xff\x00\x00", 8));
    }
}

TEST(Mram, AnyOtherArgumentCountPrintsTheUsage)
{
    TempDir dir;
    const std::string file = scenario(dir);
    for (const std::vector<std::string> &argv :
         {std::vector<std::string>{mram}, {mram, "1", "2"}, {mram, "1", "2", "3", "4"}}) {
        SCOPED_TRACE(argv.size());
        const Outcome o = under_pacsim(file, argv);
        EXPECT_EQ(o.out, usage);
        EXPECT_EQ(o.status, 0);
    }
    // After the usage-only runs the SRAM file exists and its last eight bytes are still zero, so
    // none of them wrote.
    EXPECT_EQ(record(dir), std::string(8, '\0'));
}

TEST(Mram, SlotZeroMissing)
{
    TempDir dir;
    // Two arguments would only print the usage, yet the open failure comes first: the slot is
    // opened before the arguments are counted.
    const Outcome o = under_pacsim(scenario(dir, "missing = true\n"), {mram, "1", "2"});
    EXPECT_EQ(o.out, "open Slot failed!\n");
    EXPECT_EQ(o.status, 255);
    // Without a simulator socket the read mode fails the same way with status 255.
    const Outcome n = run_program({mram, "0", "0", "0"}, {no_pacsim_socket()});
    EXPECT_EQ(n.out, "open Slot failed!\n");
    EXPECT_EQ(n.status, 255);
}

} // namespace
