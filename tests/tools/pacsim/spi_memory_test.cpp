// The SPI memory under pacsim: a whole program reading and writing more than
// one chunk through the served spidev device, the contents kept across a
// restart, the scenario keys and their verdicts, the driver's faults, and
// the show and trace lines.
#include "support/files.h"
#include "support/process.h"
#include "support/raw_client.h"
#include "support/scenario_file.h"
#include "support/served_pacsim.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/spi/spidev.h>
#include <string>

using namespace slotio_test;

namespace {

const std::string spi_client = std::string(TEST_BIN_DIR) + "/spi_client";

// Tells whether part appears anywhere in text; the output checks below look for single lines
// inside longer output.
bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// The first block's served instance is destroyed before the trace file is read and before a second
// instance is started on the same scenario.
TEST(SpiMemoryServed, ReadsAndWritesMoreThanAChunkAndKeepsItAcrossARestart)
{
    // The memory is backed by spi.bin, which ends up next to the scenario file, as the size check
    // at the end of this test shows.
    const ScenarioFile file("[spi.0.0]\nkind = \"mram\"\nsize = 65536\nfile = \"spi.bin\"\n");
    const std::string trace = std::filesystem::path(file.path()).parent_path() / "trace";
    {
        ServedPacsim served(file.path(), {"--trace", trace});
        // The steps are: init with mode 3, 8 bits per word and 2000000 Hz; write 20000 pattern
        // bytes at 0x10 with seed 5; read them back; then read the status register.
        const Outcome o =
            served.run({spi_client, "/dev/spidev0.0", "init", "3", "8", "2000000", "write", "0x10",
                        "20000", "5", "read", "0x10", "20000", "5", "status"});
        // 20000 bytes go out as 16384 + 3616. Each write call reports its last chunk's data plus
        // the 4 command and address bytes (3616 + 4 = 3620). The read reports only the data of its
        // last chunk (3616).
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
    // The trace is read only after the block, once the served instance that wrote it has been
    // destroyed.
    const std::string lines = read_file(trace);
    EXPECT_TRUE(contains(lines, ": open /dev/spidev0.0 O_RDWR -> ok\n")) << lines;
    EXPECT_TRUE(contains(lines, ": spidev0.0 SPI_IOC_WR_MODE 0x3 -> ok\n")) << lines;
    EXPECT_TRUE(contains(lines, ": spidev0.0 SPI_IOC_RD_MAX_SPEED_HZ -> 2000000\n")) << lines;
    // The status read is a two-byte transfer, 05 00 out and ff 02 in. Its second byte is the 0x02
    // the client printed.
    EXPECT_TRUE(contains(lines, ": spidev0.0 SPI_IOC_MESSAGE(1) [2 tx 05 00 rx ff 02] -> 2\n"))
        << lines;
    // The last write chunk starts at pattern offset 16384: 16384*13 + 5 + (16384>>8) = 212992 +
    // 69, and 212992 is 832*256, so the first byte is 69 = 0x45. Offset 16385 adds 13, giving
    // 0x52.
    EXPECT_TRUE(contains(lines, ": spidev0.0 SPI_IOC_MESSAGE(2) [4 tx 02 00 40 10] [3616 tx 45 52 "
                                "5f 6c 79 86 93 a0 ... delay 5us] -> 3620\n"))
        << lines;
    // The first read chunk sends command 03 with address 00 00 10 and receives 16384 bytes,
    // reported as 16388. Its first bytes follow the pattern: offset 0 gives 5 = 0x05, offset 1
    // gives 13+5 = 0x12.
    EXPECT_TRUE(contains(lines, ": spidev0.0 SPI_IOC_MESSAGE(2) [4 tx 03 00 00 10] [16384 rx 05 "
                                "12 1f 2c 39 46 53 60 ...] -> 16388\n"))
        << lines;

    // A fresh instance on the same scenario must read back the pattern, so the contents came from
    // spi.bin and not from the earlier process.
    ServedPacsim again(file.path());
    const Outcome o = again.run({spi_client, "/dev/spidev0.0", "read", "0x10", "20000", "5"});
    EXPECT_EQ(o.out, "read: 3616, as written\n");
    // The backing file always has the full memory size, even though only 20000 bytes were written.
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
        // Nothing was read, so the buffer stays zero. pattern(0, 0) is 0 and matches, but
        // pattern(1, 0) is 13, so the first difference is at offset 1.
        EXPECT_EQ(o.out, "read: -1, differs at 1\n") << "nothing read";
        EXPECT_EQ(o.err, "SPI_IOC_MESSAGE: Message too long\n");
        // A count of 1 means exactly one driver request was refused before the read gave up.
        EXPECT_TRUE(contains(served.pacsim({"show"}).out, "refused: 0 writes, 1 driver requests"));
    }
    {
        const ScenarioFile file("[spi.0.1]\nrefuse = \"SPI_IOC_WR_MAX_SPEED_HZ\"\n");
        ServedPacsim served(file.path());
        const Outcome o = served.run({spi_client, "/dev/spidev0.1", "init", "0", "8", "1000000"});
        // The client never printed "init:", so the process ended inside spinor_init with status 1
        // after the refused speed request.
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "can't set max speed hz: Invalid argument\n");
        // Only spidev0.1 is declared in this scenario, so opening spidev0.0 fails with ENOENT and
        // the client prints the error itself.
        const Outcome other = served.run({spi_client, "/dev/spidev0.0", "status"});
        EXPECT_EQ(other.out, "open /dev/spidev0.0: No such file or directory\n");
    }
}

// Frames no library call sends: pacsim answers what it can read safely,
// hangs up on a frame longer than any it takes, and serves on.
TEST(SpiMemoryServed, MalformedFramesAreRefusedAndPacsimServesOn)
{
    namespace wire = pacsim::wire;
    const ScenarioFile file("[spi.0.0]\nsize = 1024\n");
    ServedPacsim served(file.path());
    // RawClient speaks the wire protocol directly, so it can send frames that no library call
    // would build.
    RawClient raw(served.socket());
    ASSERT_TRUE(raw.connected());
    // One frame out, its reply's header back: result and code, or -1 for a hang-up.
    const auto exchange = [&](const std::vector<uint8_t> &frame, uint32_t *code = nullptr) {
        std::vector<uint8_t> reply(wire::spi_reply_max);
        if (::send(raw.fd(), frame.data(), frame.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(frame.size()))
            return -1;
        const ssize_t got = ::recv(raw.fd(), reply.data(), reply.size(), 0);
        if (got < static_cast<ssize_t>(wire::header_size))
            return -1;
        wire::Message m;
        std::memcpy(&m, reply.data(), wire::header_size);
        if (code)
            *code = m.code;
        return static_cast<int>(m.error);
    };
    // `who`: the pid or the handle, one field of the message.
    const auto header = [](uint32_t op, int32_t slot, uint32_t code, int32_t who) {
        // Zero-initialised, so fields the caller does not set go out as 0. Only the first
        // header_size bytes become the frame.
        wire::Message m{};
        m.op = op;
        m.slot = slot;
        m.code = code;
        m.handle = who;
        const auto *p = reinterpret_cast<const uint8_t *>(&m);
        return std::vector<uint8_t>(p, p + wire::header_size);
    };
    // The open request carries O_RDWR in code and the pid in the handle field. The device path
    // follows as a NUL-terminated string.
    std::vector<uint8_t> open = header(wire::op_spi_open, 0, O_RDWR, ::getpid());
    for (char c : std::string("/dev/spidev0.0"))
        open.push_back(static_cast<uint8_t>(c));
    open.push_back(0);
    uint32_t handle = 0;
    // On success the error field is 0 and the reply's code is the handle used by every frame
    // below.
    ASSERT_EQ(exchange(open, &handle), 0);

    // A write of 4 bytes whose data transfer claims 16 and carries 2.
    spi_ioc_transfer t[2] = {};
    // The two records claim 4 + 16 = 20 bytes to send, but only 6 follow them (4 + 2), so pacsim
    // must refuse before reading past the frame.
    t[0].len = 4;
    t[0].tx_buf = 1;
    t[1].len = 16;
    t[1].tx_buf = 1;
    // For a message request the slot field holds the number of transfer records, here 2.
    std::vector<uint8_t> short_tx =
        header(wire::op_spi_message, 2, SPI_IOC_MESSAGE(2), static_cast<int32_t>(handle));
    const auto *records = reinterpret_cast<const uint8_t *>(t);
    short_tx.insert(short_tx.end(), records, records + sizeof t);
    // The command byte 0x02 and three address bytes fill the 4-byte transfer; AA BB are only two
    // of the 16 the second record claims.
    for (uint8_t b : {0x02, 0x00, 0x00, 0x00, 0xAA, 0xBB})
        short_tx.push_back(b);
    // Malformed counts and truncated frames are refused with EINVAL. A handle that was never
    // opened (999) gives EBADF, for both messages and settings. "records cut" claims 2 records but
    // the frame ends at the header.
    const struct {
        const char *name;
        std::vector<uint8_t> frame;
        int result;
    } cases[] = {
        {"bytes missing", short_tx, EINVAL},
        {"512 transfers",
         header(wire::op_spi_message, 512, SPI_IOC_MESSAGE(2), static_cast<int32_t>(handle)),
         EINVAL},
        {"negative count",
         header(wire::op_spi_message, -1, SPI_IOC_MESSAGE(2), static_cast<int32_t>(handle)),
         EINVAL},
        {"records cut",
         header(wire::op_spi_message, 2, SPI_IOC_MESSAGE(2), static_cast<int32_t>(handle)), EINVAL},
        {"handle not open", header(wire::op_spi_message, 0, SPI_IOC_MESSAGE(0), 999), EBADF},
        {"setting, handle not open", header(wire::op_spi_setting, 0, SPI_IOC_RD_MODE, 999), EBADF},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exchange(c.frame), c.result);
    }
    // Nothing reached the chip.
    EXPECT_TRUE(contains(served.pacsim({"show"}).out, "/dev/spidev0.0 last write: none\n"));

    // Longer than any frame pacsim takes: it hangs up.
    std::vector<uint8_t> huge =
        header(wire::op_spi_message, 0, SPI_IOC_MESSAGE(0), static_cast<int32_t>(handle));
    // Padding with zeros to one byte past spi_frame_max makes the frame longer than pacsim
    // accepts; exchange returns -1 because the connection is closed.
    huge.resize(wire::spi_frame_max + 1);
    EXPECT_EQ(exchange(huge), -1);
    // A slot request longer than a Message too.
    RawClient other(served.socket());
    // A new connection is needed because the previous one was closed. This is a slot read request
    // on slot 9, one byte longer than a Message.
    std::vector<uint8_t> long_request = header(wire::op_request, 9, SLOT_READ_REG, 1);
    long_request.resize(sizeof(wire::Message) + 1);
    EXPECT_EQ(::send(other.fd(), long_request.data(), long_request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(long_request.size()));
    char byte;
    // recv returning 0 means pacsim closed the connection.
    EXPECT_EQ(::recv(other.fd(), &byte, 1, 0), 0) << "hung up";

    // After every refusal and hang-up a whole program still works on the same instance: 104 is 100
    // data bytes plus 4 command and address bytes.
    const Outcome o = served.run(
        {spi_client, "/dev/spidev0.0", "write", "0", "100", "1", "read", "0", "100", "1"});
    EXPECT_EQ(o.out, "write: 104\nread: 100, as written\n");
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
    // small.bin lies next to the scenario file, which is where a relative file key is looked up.
    const std::string small = std::filesystem::path(file.path()).parent_path() / "small.bin";
    std::ofstream(small).close();
    // The file is created empty and then extended to 512 bytes, so it exists but does not match
    // the 1024-byte memory.
    std::filesystem::resize_file(small, 512);
    // The message quotes the full path of the file, followed by both sizes.
    expect_scenario_verdict(file,
                            ":3: spi.0.0.file: " + small + " has 512 bytes, the memory has 1024");
}

} // namespace
