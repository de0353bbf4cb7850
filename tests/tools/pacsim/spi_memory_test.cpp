// The SPI memory under pacsim: a whole program reading and writing more than
// one chunk through the served spidev device, the contents kept across a
// restart, the scenario keys and their verdicts, the driver's faults, and
// the show and trace lines.
#include "support/files.h"
#include "support/process.h"
#include "support/scenario_file.h"
#include "support/served_pacsim.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

using namespace slotio_test;

namespace {

const std::string spi_client = std::string(TEST_BIN_DIR) + "/spi_client";

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

TEST(SpiMemoryServed, ReadsAndWritesMoreThanAChunkAndKeepsItAcrossARestart)
{
    const ScenarioFile file("[spi.0.0]\nkind = \"mram\"\nsize = 65536\nfile = \"spi.bin\"\n");
    const std::string trace = std::filesystem::path(file.path()).parent_path() / "trace";
    {
        ServedPacsim served(file.path(), {"--trace", trace});
        const Outcome o =
            served.run({spi_client, "/dev/spidev0.0", "init", "3", "8", "2000000", "write", "0x10",
                        "20000", "5", "read", "0x10", "20000", "5", "status"});
        EXPECT_EQ(o.out, "init: 2\nwrite: 3620\nread: 3616, as written\nstatus: 0x02 (2)\n");
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(o.status, 0);

        const Outcome shown = served.pacsim({"show"});
        EXPECT_TRUE(contains(shown.out, "/dev/spidev0.0: mode 0x03, 8 bits per word, max speed "
                                        "2000000 Hz, bufsiz 32768\n"))
            << shown.out;
        EXPECT_TRUE(contains(shown.out, "/dev/spidev0.0 memory: mram 65536 bytes, status 0x02, "
                                        "awake; refused: 0 writes, 0 driver requests; ignored: 0 "
                                        "asleep, 0 unknown\n"))
            << shown.out;
        // The last chunk: 3616 bytes at 0x4010, the pattern from offset 16384.
        EXPECT_TRUE(contains(shown.out, "/dev/spidev0.0 last write: 3616 bytes at 0x004010: 45 "
                                        "52 5f 6c 79 86 93 a0 ad ba c7 d4 e1 ee fb 08 ...\n"))
            << shown.out;
    }
    const std::string lines = read_file(trace);
    EXPECT_TRUE(contains(lines, ": open /dev/spidev0.0 O_RDWR -> ok\n")) << lines;
    EXPECT_TRUE(contains(lines, ": spidev0.0 SPI_IOC_WR_MODE 0x3 -> ok\n")) << lines;
    EXPECT_TRUE(contains(lines, ": spidev0.0 SPI_IOC_RD_MAX_SPEED_HZ -> 2000000\n")) << lines;
    EXPECT_TRUE(contains(lines, ": spidev0.0 SPI_IOC_MESSAGE(1) [2 tx 05 00 rx ff 02] -> 2\n"))
        << lines;
    EXPECT_TRUE(contains(lines, ": spidev0.0 SPI_IOC_MESSAGE(2) [4 tx 02 00 40 10] [3616 tx 45 52 "
                                "5f 6c 79 86 93 a0 ... delay 5us] -> 3620\n"))
        << lines;
    EXPECT_TRUE(contains(lines, ": spidev0.0 SPI_IOC_MESSAGE(2) [4 tx 03 00 00 10] [16384 rx 05 "
                                "12 1f 2c 39 46 53 60 ...] -> 16388\n"))
        << lines;

    ServedPacsim again(file.path());
    const Outcome o = again.run({spi_client, "/dev/spidev0.0", "read", "0x10", "20000", "5"});
    EXPECT_EQ(o.out, "read: 3616, as written\n");
    EXPECT_EQ(
        std::filesystem::file_size(std::filesystem::path(file.path()).parent_path() / "spi.bin"),
        65536u);
}

TEST(SpiMemoryServed, TheDriversFaultsReachTheProgram)
{
    {
        // spidev's own default buffer: the library's chunks do not fit.
        const ScenarioFile file("[spi.1.0]\nbufsiz = 4096\n");
        ServedPacsim served(file.path());
        const Outcome o = served.run({spi_client, "/dev/spidev1.0", "read", "0", "20000", "0"});
        EXPECT_EQ(o.out, "read: -1, differs at 1\n") << "nothing read";
        EXPECT_EQ(o.err, "SPI_IOC_MESSAGE: Message too long\n");
        EXPECT_TRUE(contains(served.pacsim({"show"}).out, "refused: 0 writes, 1 driver requests"));
    }
    {
        const ScenarioFile file("[spi.0.1]\nrefuse = \"SPI_IOC_WR_MAX_SPEED_HZ\"\n");
        ServedPacsim served(file.path());
        const Outcome o = served.run({spi_client, "/dev/spidev0.1", "init", "0", "8", "1000000"});
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "can't set max speed hz: Invalid argument\n");
        const Outcome other = served.run({spi_client, "/dev/spidev0.0", "status"});
        EXPECT_EQ(other.out, "open /dev/spidev0.0: No such file or directory\n");
    }
}

TEST(SpiMemoryServed, ScenarioKeysThatCannotTakeEffectAreRefused)
{
    const struct {
        std::string text, message;
    } cases[] = {
        {"[spi.0.0]\nkind = \"nor\"\nsize = 16777216\nbufsiz = 65536\n", ""},
        {"[spi.0.0]\nkind = \"eeprom\"\n", ":2: spi.0.0.kind: expected \"mram\" or \"nor\""},
        {"[spi.0.0]\nsize = 3000\n", ":2: spi.0.0.size: the size is a power of two"},
        {"[spi.0.0]\nsize = 33554432\n",
         ":2: spi.0.0.size: value 33554432 outside 256 to 16777216"},
        {"[spi.0.0]\nbufsiz = 0\n", ":2: spi.0.0.bufsiz: value 0 outside 1 to 65536"},
        {"[spi.0.0]\nrefuse = \"SPI_IOC_MESSAGE\"\n",
         ":2: spi.0.0.refuse: expected one of \"SPI_IOC_WR_MODE\", \"SPI_IOC_RD_MODE\", "
         "\"SPI_IOC_WR_BITS_PER_WORD\", \"SPI_IOC_RD_BITS_PER_WORD\", "
         "\"SPI_IOC_WR_MAX_SPEED_HZ\", \"SPI_IOC_RD_MAX_SPEED_HZ\""},
        {"[spi.0.0]\nspeed = 5\n", ":2: spi.0.0.speed: unknown key"},
        {"[spi.256.0]\n", ":1: spi.256: SPI buses are numbered 0 to 255 ([spi.B.C])"},
        {"[spi.0.x]\n", ":1: spi.0.x: chip selects are numbered 0 to 255 ([spi.B.C])"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const ScenarioFile file(c.text);
        expect_scenario_verdict(file, c.message);
    }
    // A file of another size than the memory.
    const ScenarioFile file("[spi.0.0]\nsize = 1024\nfile = \"small.bin\"\n");
    const std::string small = std::filesystem::path(file.path()).parent_path() / "small.bin";
    std::ofstream(small).close();
    std::filesystem::resize_file(small, 512);
    expect_scenario_verdict(file,
                            ":3: spi.0.0.file: " + small + " has 512 bytes, the memory has 1024");
}

} // namespace
