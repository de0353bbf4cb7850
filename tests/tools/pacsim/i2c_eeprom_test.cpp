// I2C EEPROMs in pacsim: a program writing and reading back through the
// library on the served model, the trace of every i2c-dev request and
// transfer, `show`, the chips' files across a restart, and the scenario
// keys that cannot take effect.
#include "support/files.h"
#include "support/process.h"
#include "support/scenario_file.h"
#include "support/served_pacsim.h"
#include "support/temp_dir.h"
#include "support/trace_lines.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace slotio_test;

namespace {

// Both paths come from build-time macros: the test helper binary and the shared scenario with the
// I2C buses.
const std::string eeprom_client = std::string(TEST_BIN_DIR) + "/eeprom_client";
const std::string scenario = std::string(SIM_SCENARIO_DIR) + "/i2c-eeprom.toml";

// Puts the client's path in front of the steps, so the list is a full argv.
std::vector<std::string> client(std::vector<std::string> steps)
{
    steps.insert(steps.begin(), eeprom_client);
    return steps;
}

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

TEST(I2cEepromServed, ProgramWritesAndReadsBackBothChipTypes)
{
    TempDir dir;
    const std::string trace = dir / "trace";
    // --trace makes pacsim log every port access and i2c-dev call to this file.
    ServedPacsim served(scenario, {"--trace", trace});
    // start rather than run, so the pid is known and later trace lines can be picked out for this
    // process only.
    Running r = served.start(client({"wp", "off", "open", "/dev/i2c-0", "0x51", "2", "5", "write",
                                     "0x1234", "0xab", "write", "0xffff", "0x01", "read", "0x1234",
                                     "read", "0xffff", "current", "close"}));
    const pid_t pid = r.pid;
    Outcome o = finish_program(r, 30000);
    // After the read of 0xffff the chip's address wraps to 0x0000, so "current" reads the blank
    // 0xff there. The chip then stands at 0x0001, which show reports.
    EXPECT_EQ(o.out, "wp: done\nopen: 0\nwrite: 0\nwrite: 0\nread: 0xab\nread: 0x01\n"
                     "current: 0xff\nclose: 0, descriptor -1\n");
    EXPECT_EQ(o.status, 0) << o.err;
    // Type 1 is the 256-byte chip. After writing 0xff the address wraps from 0x100 to 0x00, so
    // "current" reads blank 0xff. Reading 0xff afterwards leaves the address at 0x0000, as show
    // reports.
    o = served.run(client({"open", "/dev/i2c-0", "0x50", "1", "5", "write", "0xff", "0x5a",
                           "current", "read", "0xff"}));
    EXPECT_EQ(o.out, "open: 0\nwrite: 0\ncurrent: 0xff\nread: 0x5a\n"); // wrapped to 0
    EXPECT_EQ(o.status, 0) << o.err;

    const std::string shown = served.pacsim({"show"}).out;
    EXPECT_TRUE(has(shown, "i2c-0 0x50 24c02: current address 0x0000, 0 protected writes "
                           "refused, 1 bytes written: 00ff=5a\n"))
        << shown;
    EXPECT_TRUE(has(shown, "i2c-0 0x51 24c512: current address 0x0001, 0 protected writes "
                           "refused, 2 bytes written: 1234=ab ffff=01\n"))
        << shown;
    // Adapter 1 is configured without word reads; OpenFailuresOnPacsim relies on this.
    EXPECT_TRUE(has(shown, "i2c-1: lacks smbus_read_word_data\n")) << shown;
    // The first client's "wp off" left the line low, so both chips accepted writes.
    EXPECT_TRUE(has(shown, "i2c write-protect line: low\n")) << shown;
    // Stops pacsim before reading its trace, so no more lines are added while it is read.
    served.stop();
    const std::string lines = lines_of(read_file(trace), pid);
    // The lines before any i2c device is opened come from the "wp off" step, which drives the
    // write-protect line through I/O ports.
    EXPECT_TRUE(lines.starts_with("iopl 3 -> ok\nport 0x9c -> 0x00\nport 0x9c <- 0x20\n"
                                  "port 0x7c -> "))
        << lines;
    const std::string bus = lines.substr(lines.find("open /dev/i2c-0"));
    // On the 24c512 a write puts the high address byte in command and packs the low address byte
    // and the data into the word: 0x1234 and 0xab become command 0x12, word 0xab34. A random read
    // first writes command 0x12 with data 0x34, then reads a byte. The failed BLKFLSBUF before
    // each read does not stop the read.
    EXPECT_EQ(bus, "open /dev/i2c-0 O_RDWR -> ok\n"
                   "i2c-0 I2C_FUNCS -> 0x7f0000\n" // quick, byte, byte data, word data
                   "i2c-0 I2C_SLAVE 0x51 -> ok\n"
                   "i2c-0 0x51 SMBUS_WRITE_WORD_DATA command=0x12 word=0xab34 -> ok\n"
                   "i2c-0 0x51 SMBUS_WRITE_WORD_DATA command=0xff word=0x01ff -> ok\n"
                   "i2c-0 BLKFLSBUF -> failed (Inappropriate ioctl for device)\n"
                   "i2c-0 0x51 SMBUS_WRITE_BYTE_DATA command=0x12 data=0x34 -> ok\n"
                   "i2c-0 0x51 SMBUS_READ_BYTE -> 0xab\n"
                   "i2c-0 BLKFLSBUF -> failed (Inappropriate ioctl for device)\n"
                   "i2c-0 0x51 SMBUS_WRITE_BYTE_DATA command=0xff data=0xff -> ok\n"
                   "i2c-0 0x51 SMBUS_READ_BYTE -> 0x01\n"
                   "i2c-0 BLKFLSBUF -> failed (Inappropriate ioctl for device)\n"
                   "i2c-0 0x51 SMBUS_READ_BYTE -> 0xff\n"
                   "close /dev/i2c-0\n");
}

TEST(I2cEepromServed, UndrivenWriteProtectLineRefusesWritesAndShowCountsThem)
{
    // The scenario's write-protect line starts high, and this client never turns it off.
    ServedPacsim served(scenario);
    const Outcome o = served.run(
        client({"open", "/dev/i2c-0", "0x50", "1", "5", "write", "3", "0x77", "read", "3"}));
    // The library reports the refused write as success (0). Only the 0xff read back and show's
    // counter reveal it. The read of 3 leaves the address at 0x0004.
    EXPECT_EQ(o.out, "open: 0\nwrite: 0\nread: 0xff\n");
    const std::string shown = served.pacsim({"show"}).out;
    EXPECT_TRUE(has(shown, "i2c-0 0x50 24c02: current address 0x0004, 1 protected writes "
                           "refused, 0 bytes written\n"))
        << shown;
    EXPECT_TRUE(has(shown, "i2c write-protect line: high (EEPROM writes refused)\n")) << shown;
}

TEST(I2cEepromServed, OpenFailuresOnPacsim)
{
    ServedPacsim served(scenario);
    // The library stops the program itself with status 1 when the adapter lacks word reads.
    Outcome o = served.run(client({"open", "/dev/i2c-1", "0x50", "1", "0"}));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "\nError: I2C_FUNC_SMBUS_READ_WORD_DATA function is required. Program "
                     "halted.\n\n");
    // The scenario has no adapter 2, so the device node is absent.
    o = served.run(client({"open", "/dev/i2c-2", "0x50", "1", "0"}));
    EXPECT_EQ(o.out, "open: -1\n");
    EXPECT_EQ(o.err, "Error eeprom_open: No such file or directory\n");
    // 0x80 lies beyond the 7-bit address range, and the open is refused with EINVAL.
    o = served.run(client({"open", "/dev/i2c-0", "0x80", "1", "0"}));
    EXPECT_EQ(o.err, "Error eeprom_open: Invalid argument\n");
    // No chip answers at 0x52: the address transfer fails.
    o = served.run(client({"open", "/dev/i2c-0", "0x52", "1", "0", "read", "1"}));
    EXPECT_EQ(o.out, "open: 0\nread: 0xffffffff\n");
    EXPECT_EQ(o.err, "Error i2c_write_1b: No such device or address\n");
}

TEST(I2cEepromServed, ChipContentsAreKeptInTheirFileAcrossARestart)
{
    // The chip's file name is relative, and the test expects it to resolve in the scenario file's
    // directory.
    const ScenarioFile file("[board]\ncpuinfo = \"" + examples("cpuinfo/r3600.txt") +
                            "\"\n[[i2c.3.eeprom]]\naddress = 0x57\ntype = \"24c02\"\n"
                            "file = \"chip.bin\"\n");
    const std::string chip = std::filesystem::path(file.path()).parent_path() / "chip.bin";
    {
        // The inner scope ends this pacsim before the file size is checked and a second pacsim
        // starts.
        ServedPacsim served(file.path());
        EXPECT_EQ(served
                      .run(client({"wp", "off", "open", "/dev/i2c-3", "0x57", "1", "5", "write",
                                   "0x10", "0xc3"}))
                      .out,
                  "wp: done\nopen: 0\nwrite: 0\n");
    }
    // The file holds the chip's full 256 bytes, not only the byte that was written.
    EXPECT_EQ(std::filesystem::file_size(chip), 256u);
    ServedPacsim again(file.path());
    // The new pacsim reads 0xc3 with no write of its own, so the byte came from the file.
    EXPECT_EQ(again.run(client({"open", "/dev/i2c-3", "0x57", "1", "5", "read", "0x10"})).out,
              "open: 0\nread: 0xc3\n");
}

TEST(I2cEepromScenario, KeysThatCannotTakeEffectAreRefused)
{
    TempDir dir;
    // 256 bytes fits a 24c02 but not a 24c512.
    std::ofstream(dir / "small.bin") << std::string(256, '\xff');
    const std::string board = "[board]\ncpuinfo = \"" + examples("cpuinfo/r3600.txt") + "\"\n";
    const std::string chip = "[[i2c.0.eeprom]]\naddress = 0x50\ntype = \"24c02\"\n";
    struct Case {
        std::string toml;
        std::string message; // after "pacsim: FILE"
    };
    const Case cases[] = {
        {board + "[[i2c.0.eeprom]]\naddress = 0x78\ntype = \"24c02\"\n",
         ":4: i2c.0.eeprom[0].address: value 120 outside 8 to 119"},
        {board + "[[i2c.0.eeprom]]\naddress = 7\ntype = \"24c02\"\n",
         ":4: i2c.0.eeprom[0].address: value 7 outside 8 to 119"},
        {board + "[[i2c.0.eeprom]]\naddress = -1\ntype = \"24c02\"\n",
         ":4: i2c.0.eeprom[0].address: value -1 outside 8 to 119"},
        {board + chip + chip, ":7: i2c.0.eeprom[1].address: address 0x50 is taken by another "
                              "chip on i2c.0"},
        {board + "[[i2c.0.eeprom]]\naddress = 0x50\ntype = \"24c04\"\n",
         ":5: i2c.0.eeprom[0].type: expected \"24c02\" or \"24c512\""},
        {board + "[[i2c.0.eeprom]]\naddress = 0x50\n",
         ":3: i2c.0.eeprom[0].type: a chip needs its type (\"24c02\" or \"24c512\")"},
        {board + "[[i2c.0.eeprom]]\ntype = \"24c02\"\n",
         ":3: i2c.0.eeprom[0].address: a chip needs its address"},
        {board + chip + "size = 256\n", ":6: i2c.0.eeprom[0].size: unknown key"},
        {board + chip + "write_cycle_ms = 1001\n",
         ":6: i2c.0.eeprom[0].write_cycle_ms: value 1001 outside 0 to 1000"},
        {board + "[[i2c.0.eeprom]]\naddress = 0x50\ntype = \"24c512\"\nfile = \"small.bin\"\n",
         ":6: i2c.0.eeprom[0].file: " + (dir / "small.bin") +
             " has 256 bytes, the memory has 65536"},
        {board + "[i2c.0]\nmissing_functions = [\"smbus_read_block\"]\n",
         ":4: i2c.0.missing_functions: unknown function \"smbus_read_block\" (expected one of "
         "smbus_quick smbus_read_byte smbus_write_byte smbus_read_byte_data "
         "smbus_write_byte_data smbus_read_word_data smbus_write_word_data)"},
        {board + "[[i2c.0.eeprom]]\naddress = 0x50\ntype = \"24c02\"\nfile = \"small.bin\"\n" +
             "[[i2c.1.eeprom]]\naddress = 0x50\ntype = \"24c02\"\nfile = \"small.bin\"\n",
         ":10: i2c.1.eeprom[0].file: file " + (dir / "small.bin") +
             " is the file of i2c.0.eeprom[0].file already: two memories cannot share one file"},
        {board + "[i2c.256]\n", ":3: i2c.256: I2C adapters are numbered 0 to 255 (/dev/i2c-N)"},
        {board + "[i2c.x]\n", ":3: i2c.x: I2C adapters are numbered 0 to 255 (/dev/i2c-N)"},
    };
    for (const Case &c : cases) {
        const std::string file = dir.file("bad.toml", c.toml);
        const Outcome o = run_program({PACSIM_BIN, "run", file, "--", "/bin/true"});
        EXPECT_EQ(o.status, 2) << c.toml;
        // Unlike the controller tests, the whole stderr must match: one line, with nothing after
        // the message.
        EXPECT_EQ(o.err, "pacsim: " + file + c.message + "\n") << c.toml;
    }
}

} // namespace
