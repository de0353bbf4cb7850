// pacsim's controller memories and serial number: the scenario keys, the
// files that keep the SRAM and EEPROM, and what `show` prints of them.
#include "support/files.h"
#include "support/process.h"
#include "support/served_pacsim.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace slotio_test;

namespace {

std::string geode(const std::string &cpu = "geode")
{
    return "[board]\ncpuinfo = \"" + examples("cpuinfo/" + cpu + ".txt") + "\"\n";
}

TEST(ControllerMemoryScenario, KeyErrorsNameTheFileTheLineAndTheKey)
{
    TempDir dir;
    // Three bytes, far short of the 524288 bytes the SRAM case below expects pacsim to ask for.
    std::ofstream(dir / "short.bin") << "abc";
    // One byte more than the 65536-byte EEPROM, so the size check fails by exactly one.
    std::ofstream(dir / "eeprom-big.bin") << std::string(65537, '\xff');
    struct Case {
        std::string toml;
        std::string message; // after "pacsim: FILE"
    };
    // The serial cases cover the wrong shape, values just past each end of 0 to 255, and an r3600
    // board that refuses the key outright. The file cases cover sizes, a missing directory, a
    // non-string, a directory, and one unknown key.
    const Case cases[] = {
        {geode() + "[controller]\nserial = [1, 2, 3]\n",
         ":4: controller.serial: expected a list of eight bytes"},
        {geode() + "[controller]\nserial = 5\n",
         ":4: controller.serial: expected a list of eight bytes"},
        {geode() + "[controller]\nserial = [1, 2, 3, 4, 5, 6, 7, 256]\n",
         ":4: controller.serial: value 256 outside 0 to 255"},
        {geode() + "[controller]\nserial = [1, 2, 3, 4, 5, 6, 7, -1]\n",
         ":4: controller.serial: value -1 outside 0 to 255"},
        {geode("r3600") + "[controller]\nserial = [1, 2, 3, 4, 5, 6, 7, 8]\n",
         ":4: controller.serial: this board's serial number is on its 1-Wire chip, not behind "
         "the slot driver"},
        {geode() + "[controller]\nsram_file = \"short.bin\"\n",
         ":4: controller.sram_file: " + (dir / "short.bin") +
             " has 3 bytes, the memory has 524288"},
        {geode() + "[controller]\neeprom_file = \"eeprom-big.bin\"\n",
         ":4: controller.eeprom_file: " + (dir / "eeprom-big.bin") +
             " has 65537 bytes, the memory has 65536"},
        {geode() + "[controller]\nsram_file = \"none/sram.bin\"\n",
         ":4: controller.sram_file: no directory " + (dir / "none") + " for " +
             (dir / "none/sram.bin")},
        {geode() + "[controller]\nsram_file = 1\n", ":4: controller.sram_file: expected a string"},
        {geode() + "[controller]\nsram_file = \".\"\n",
         ":4: controller.sram_file: " + (dir / ".") + " is not a regular file"},
        {geode() + "[controller]\nmac = 1\n", ":4: controller.mac: unknown key"},
    };
    for (const Case &c : cases) {
        const std::string file = dir.file("bad.toml", c.toml);
        // /bin/true follows "--", so status 2 can only come from pacsim refusing the scenario
        // before the program starts.
        const Outcome o = run_program({PACSIM_BIN, "run", file, "--", "/bin/true"});
        EXPECT_EQ(o.status, 2) << c.toml;
        // The prefix match, together with the newline count below, checks that the error is one
        // line naming the scenario file, its line and the key.
        EXPECT_TRUE(o.err.starts_with("pacsim: " + file + c.message)) << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_EQ(o.out, "");
    }
    // Nothing was created or changed.
    EXPECT_FALSE(std::filesystem::exists(dir / "none"));
    // The too-short file still holds its three bytes: pacsim refused it without padding or
    // rewriting it.
    EXPECT_EQ(std::filesystem::file_size(dir / "short.bin"), 3u);
}

TEST(ControllerMemoryScenario, ShowPrintsTheSerialNumberAndTheMacRecord)
{
    TempDir dir;
    {
        // A MAC record already in the SRAM file.
        std::string sram(524288, '\0');
        // 524280 is 524288 − 8, so the record fills the last eight bytes of the SRAM, the range
        // that show prints.
        sram.replace(524280, 8, std::string("\x02\x4e\x56\x4b\x12\x34\x00\x00", 8));
        std::ofstream(dir / "sram.bin", std::ios::binary) << sram;
    }
    // Serial bytes 0 to 3 and 252 to 255 check two-digit hex for both small and large values (00
    // and ff).
    const std::string file =
        dir.file("s.toml", geode("z520") + "[controller]\nserial = [0, 1, 2, 3, 252, 253, "
                                           "254, 255]\nsram_file = \"sram.bin\"\n");
    ServedPacsim served(file);
    const std::string shown = served.pacsim({"show"}).out;
    EXPECT_NE(shown.find("serial number: 00 01 02 03 fc fd fe ff\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("MAC record (SRAM 524280-524287): 02 4e 56 4b 12 34 00 00\n"),
              std::string::npos)
        << shown;
}

TEST(ControllerMemoryScenario, WithoutFilesTheMemoriesLiveInTheRootAndStartBlank)
{
    TempDir dir;
    const std::string file = dir.file("s.toml", geode());
    // Field 5 of ls -l is the size. ls sorts its operands, so the EEPROM's 65536 comes before the
    // SRAM's 524288.
    const std::string script = "ls -l \"$PACSIM_ROOT/sram.bin\" \"$PACSIM_ROOT/eeprom.bin\" | "
                               "awk '{print $5}'";
    const Outcome o = under_pacsim(file, {"/bin/sh", "-c", script});
    EXPECT_EQ(o.out, "65536\n524288\n");
    EXPECT_EQ(o.status, 0);
    // A new run starts blank again.
    ServedPacsim served(file);
    // A second served run of the same scenario without sram_file shows a zeroed MAC record.
    EXPECT_NE(served.pacsim({"show"}).out.find(
                  "MAC record (SRAM 524280-524287): 00 00 00 00 00 00 00 00\n"),
              std::string::npos);
}

} // namespace
