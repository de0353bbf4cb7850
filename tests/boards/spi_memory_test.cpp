// The SPI memory calls on a simulated spidev device: the exact transfer
// records of every call, the chunking of long reads and writes, spinor_init's
// set-up and its ends, refused arguments, and round trips through the MRAM
// and NOR chips.
#include "boards/spi_memory.h"
#include "os/os.h"
#include "support/replaced_ops.h"
#include "support/sim_fixture.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <numeric>
#include <vector>

using namespace slotio_test;
using pacsim::SpiEntry;
using pacsim::SpiMemory;
using Bytes = std::vector<uint8_t>;

namespace {

// The spidev path the calls open; the simulated chip added at bus 0, chip select 0 answers on it.
constexpr const char *device = "/dev/spidev0.0";

// The fixture puts one simulated SPI memory on that device and opens it, so each test starts with
// a default-size MRAM chip in chip and an open descriptor in fd.
class SpiMemoryTest : public SimTest {
  protected:
    // Points into the controller; each open_chip replaces it with the newly added chip.
    SpiMemory *chip = nullptr;
    int fd = -1;

    void open_chip(SpiMemory::Kind kind, uint32_t size = SpiMemory::default_size,
                   uint32_t bufsiz = SpiMemory::default_bufsiz)
    {
        chip = &controller.add_spi_memory(0, 0, kind, size, bufsiz);
        // The simulation is started only on the first call, while fd is still -1; later calls add
        // a chip to the running simulation and open a new descriptor.
        if (fd < 0)
            start();
        fd = slotio::os::open(device, O_RDWR);
        ASSERT_GE(fd, 0);
    }
    void SetUp() override
    {
        SimTest::SetUp();
        open_chip(SpiMemory::Kind::mram);
    }

    // Keeps only the log entries that carry transfers and drops the mode, bits and speed ioctls,
    // so a chunked call's messages can be counted and indexed directly.
    std::vector<SpiEntry> messages() const
    {
        std::vector<SpiEntry> out;
        for (const SpiEntry &e : sim().spi)
            if (!e.transfers.empty())
                out.push_back(e);
        return out;
    }
    pacsim::InProcess &sim() const { return const_cast<SpiMemoryTest *>(this)->SimTest::sim(); }
};

// Every field the library does not set is 0: 8 bits per word, the device's
// speed, no chip-select change, a delay only where asked.
void expect_plain(const spi_ioc_transfer &t, unsigned delay_us = 0)
{
    EXPECT_EQ(t.bits_per_word, 8);
    EXPECT_EQ(t.speed_hz, 0u);
    EXPECT_EQ(t.cs_change, 0);
    // Only the data transfer of an MRAM write asks for a delay, 5 us after it; every other
    // transfer passes 0.
    EXPECT_EQ(t.delay_usecs, delay_us);
    EXPECT_EQ(t.tx_nbits, 0);
    EXPECT_EQ(t.rx_nbits, 0);
    EXPECT_EQ(t.word_delay_usecs, 0);
    EXPECT_EQ(t.pad, 0);
}

// Byte i is i * 31 + seed + i / 256, truncated to 8 bits. The i * 31 term alone repeats every 256
// bytes, so the i >> 8 term makes 256-byte blocks differ (with the default seed, byte 0 is 7 and
// byte 256 is 8), and a chunk landing 16384 bytes off would not compare equal.
Bytes pattern(size_t n, unsigned seed = 7)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i * 31 + seed + (i >> 8));
    return b;
}

// ---- One-message calls ------------------------------------------------------

struct CommandCase {
    const char *name;
    // Each command is called as an int(int fd) function; commands that need more arguments go
    // through the small wrappers below.
    int (*call)(int fd);
    Bytes sent;
    bool receives;
};

int wrsr_0x8c(int fd) { return spinor_wrsr(fd, 0x8C); }
// The status byte is stored locally; this table checks only what goes over the wire and the
// returned length.
int rdsr(int fd)
{
    unsigned char status = 0xEE;
    return spinor_rdsr(fd, &status);
}

// Each command is one SPI_IOC_MESSAGE(1) with a single transfer, and the call returns the
// message's length; rdsr sends 0x05 plus a dummy 0x00 and is the only one with a receive buffer.
TEST_F(SpiMemoryTest, EachCommandIsOneTransferOfItsBytes)
{
    const CommandCase cases[] = {
        {"wren", spinor_wren, {0x06}, false},     {"wrdi", slotio::spinor_wrdi, {0x04}, false},
        {"sleep", spinor_sleep, {0xB9}, false},   {"wake", spinor_wake, {0xAB}, false},
        {"wrsr", wrsr_0x8c, {0x01, 0x8C}, false}, {"rdsr", rdsr, {0x05, 0x00}, true},
    };
    for (const CommandCase &c : cases) {
        SCOPED_TRACE(c.name);
        sim().clear();
        EXPECT_EQ(c.call(fd), static_cast<int>(c.sent.size())) << "the message's length";
        ASSERT_EQ(sim().spi.size(), 1u);
        const SpiEntry &e = sim().spi[0];
        EXPECT_EQ(e.code, SPI_IOC_MESSAGE(1));
        ASSERT_EQ(e.transfers.size(), 1u);
        const auto &t = e.transfers[0];
        EXPECT_EQ(t.record.len, c.sent.size());
        EXPECT_EQ(t.tx, c.sent);
        EXPECT_EQ(t.record.rx_buf != 0, c.receives);
        expect_plain(t.record);
    }
}

TEST_F(SpiMemoryTest, StatusReadStoresTheSecondByteTheChipClocksOut)
{
    unsigned char status = 0xEE;
    ASSERT_EQ(spinor_wren(fd), 1);
    EXPECT_EQ(spinor_rdsr(fd, &status), 2);
    EXPECT_EQ(status, 0x02) << "the write-enable latch";
    // wrdi clears the 0x02 bit that wren set, so the next status read gives 0.
    ASSERT_EQ(slotio::spinor_wrdi(fd), 1);
    EXPECT_EQ(spinor_rdsr(fd, &status), 2);
    EXPECT_EQ(status, 0x00);
    // The byte clocked in while the opcode goes out is nobody's status.
    EXPECT_EQ(sim().spi.back().transfers[0].rx, (Bytes{0xFF, 0x00}));
}

// A read is one SPI_IOC_MESSAGE(2): first four bytes out (the 0x03 opcode and the 24-bit address,
// high byte first), then a receive-only transfer of the count straight into the caller's buffer.
TEST_F(SpiMemoryTest, MramReadSendsCommandAndAddressThenReceivesCount)
{
    const Bytes stored = pattern(9);
    for (size_t i = 0; i < stored.size(); ++i)
        chip->memory().set(0x2345 + i, stored[i]); // 0x012345 wraps at 64 KiB
    Bytes got(9, 0xEE);
    EXPECT_EQ(mram_spinor_read(fd, 0x012345, got.data(), 9), 9);
    EXPECT_EQ(got, stored);
    ASSERT_EQ(sim().spi.size(), 1u);
    const SpiEntry &e = sim().spi[0];
    EXPECT_EQ(e.code, SPI_IOC_MESSAGE(2));
    // The driver reports 13 bytes for both transfers, but the call returns 9, the bytes received.
    EXPECT_EQ(e.result, 13);
    ASSERT_EQ(e.transfers.size(), 2u);
    EXPECT_EQ(e.transfers[0].record.len, 4u);
    EXPECT_EQ(e.transfers[0].tx, (Bytes{0x03, 0x01, 0x23, 0x45}));
    EXPECT_EQ(e.transfers[0].record.rx_buf, 0u);
    EXPECT_EQ(e.transfers[1].record.len, 9u);
    EXPECT_EQ(e.transfers[1].record.tx_buf, 0u);
    EXPECT_EQ(e.transfers[1].record.rx_buf, reinterpret_cast<uintptr_t>(got.data()));
    expect_plain(e.transfers[0].record);
    expect_plain(e.transfers[1].record);
}

// A write also sends its opcode (0x02) and address first, but it returns the whole message's
// length, 4 + 6 = 10, and only its data transfer carries a 5 us delay.
TEST_F(SpiMemoryTest, MramWriteSendsDataWithFiveMicrosecondsAfterIt)
{
    const Bytes data = pattern(6);
    EXPECT_EQ(mram_spinor_write(fd, 0xABCDEF, data.data(), 6), 10);
    ASSERT_EQ(sim().spi.size(), 1u);
    const SpiEntry &e = sim().spi[0];
    EXPECT_EQ(e.code, SPI_IOC_MESSAGE(2));
    ASSERT_EQ(e.transfers.size(), 2u);
    EXPECT_EQ(e.transfers[0].tx, (Bytes{0x02, 0xAB, 0xCD, 0xEF}));
    EXPECT_EQ(e.transfers[0].record.rx_buf, 0u);
    EXPECT_EQ(e.transfers[1].tx, data);
    EXPECT_EQ(e.transfers[1].record.rx_buf, 0u);
    expect_plain(e.transfers[0].record);
    expect_plain(e.transfers[1].record, 5);
    // With the default 64 KiB size, address 0xABCDEF lands at 0xCDEF.
    for (size_t i = 0; i < data.size(); ++i)
        EXPECT_EQ(chip->memory().get(0xCDEF + i), data[i]) << i;
}

// ---- Chunked calls -----------------------------------------------------------

struct Chunk {
    uint32_t address; // as the three address bytes carry it
    uint32_t length;
};
struct ChunkCase {
    const char *name;
    bool write;
    int address;
    int length;
    std::vector<Chunk> chunks;
};

// Ranges are cut into 16384-byte chunks; each chunk is its own opcode-and-address message, and the
// address advances by 16384 per chunk. A length that is a multiple of 16384, zero included, ends
// with a zero-length chunk, so 32768 bytes take three messages. INT_MAX is 0x7FFFFFFF, whose low
// 24 bits are 0xFFFFFF; adding 16384 gives 0x80003FFF, which is sent as 0x003FFF.
TEST_F(SpiMemoryTest, LongRangesGoInChunksOf16384)
{
    const ChunkCase cases[] = {
        {"read 20000 at 0x10", false, 0x10, 20000, {{0x10, 16384}, {0x4010, 3616}}},
        {"write 20000 at 0x10", true, 0x10, 20000, {{0x10, 16384}, {0x4010, 3616}}},
        {"write 32768", true, 0, 32768, {{0, 16384}, {0x4000, 16384}, {0x8000, 0}}},
        {"read 16384", false, 0x100, 16384, {{0x100, 16384}, {0x4100, 0}}},
        {"read 0", false, 0x20, 0, {{0x20, 0}}},
        {"write 0", true, 0x20, 0, {{0x20, 0}}},
        {"read 1", false, 0xFFFF, 1, {{0xFFFF, 1}}},
        // The address advances modulo 2^32 and only its low 24 bits go out.
        {"read at INT_MAX", false, INT_MAX, 20000, {{0xFFFFFF, 16384}, {0x003FFF, 3616}}},
    };
    for (const ChunkCase &c : cases) {
        SCOPED_TRACE(c.name);
        sim().clear();
        // Both buffers are one byte longer than the range, so a chunk writing past the length
        // would change dest.back().
        const Bytes source = pattern(static_cast<size_t>(c.length) + 1);
        Bytes dest(static_cast<size_t>(c.length) + 1, 0xEE);
        const int rc = c.write ? spinor_write(fd, c.address, source.data(), c.length)
                               : spinor_read(fd, c.address, dest.data(), c.length);
        const std::vector<SpiEntry> m = messages();
        ASSERT_EQ(m.size(), c.chunks.size());
        for (size_t i = 0; i < m.size(); ++i) {
            SCOPED_TRACE(i);
            const Chunk &k = c.chunks[i];
            ASSERT_EQ(m[i].transfers.size(), 2u);
            EXPECT_EQ(m[i].transfers[0].tx, (Bytes{static_cast<uint8_t>(c.write ? 0x02 : 0x03),
                                                   static_cast<uint8_t>(k.address >> 16),
                                                   static_cast<uint8_t>(k.address >> 8),
                                                   static_cast<uint8_t>(k.address)}));
            EXPECT_EQ(m[i].transfers[1].record.len, k.length);
            if (c.write) {
                const auto from = source.begin() + static_cast<long>(i) * 16384;
                EXPECT_EQ(m[i].transfers[1].tx, Bytes(from, from + k.length));
            }
        }
        const int last = static_cast<int>(c.chunks.back().length);
        // Only the last chunk's result comes back: a write of 32768 returns 4 for its empty last
        // chunk, and a read of 20000 returns 3616.
        EXPECT_EQ(rc, c.write ? 4 + last : last) << "the last chunk's result";
        if (!c.write) {
            // Each chunk lands at its place; nothing past the length is touched.
            for (size_t i = 0; i < m.size(); ++i) {
                const Bytes &rx = m[i].transfers[1].rx;
                EXPECT_TRUE(
                    std::equal(rx.begin(), rx.end(), dest.begin() + static_cast<long>(i) * 16384));
            }
            EXPECT_EQ(dest.back(), 0xEE);
        }
    }
}

TEST_F(SpiMemoryTest, AFailedChunkEndsTheCallWithTheChunksBeforeItDone)
{
    // Static because the ioctl replacement captures nothing; it counts the SPI_IOC_MESSAGE(2)
    // calls still to let through.
    static int messages_left = 0;
    ReplacedOps failing([](slotio::os::Ops &ops) {
        ops.ioctl = [](int f, unsigned long code, void *arg) {
            // Post-decrement: with messages_left at 1, the first message sees 1 and passes, and
            // the second sees 0 and fails with EIO before it reaches the simulation.
            if (code == SPI_IOC_MESSAGE(2) && messages_left-- == 0) {
                errno = EIO;
                return -1;
            }
            return ReplacedOps::inner().ioctl(f, code, arg);
        };
    });
    const Bytes data = pattern(40000);
    for (bool write : {true, false}) { // the read finds what the write left
        SCOPED_TRACE(write ? "write" : "read");
        sim().clear();
        messages_left = 1; // the second chunk fails
        Bytes dest(40000, 0xEE);
        testing::internal::CaptureStderr();
        const int rc = write ? spinor_write(fd, 0, data.data(), 40000)
                             : spinor_read(fd, 0, dest.data(), 40000);
        // The failure is reported on stderr as the ioctl's name followed by the error's text.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "SPI_IOC_MESSAGE: Input/output error\n");
        EXPECT_EQ(rc, -1);
        // The failed message was refused before the simulation saw it, so only the first chunk is
        // in the log.
        EXPECT_EQ(messages().size(), 1u) << "no chunk after the failed one";
        if (write) {
            EXPECT_EQ(chip->memory().get(16383), data[16383]);
            EXPECT_EQ(chip->memory().get(16384), 0x00) << "the second chunk never came";
        } else {
            EXPECT_TRUE(std::equal(dest.begin(), dest.begin() + 16384, data.begin()));
            EXPECT_EQ(dest[16384], 0xEE);
        }
    }
}

// With a 4096-byte driver buffer, the first chunk's 4 + 16384 bytes cannot go out: that one ioctl
// fails with EMSGSIZE, the call reports it and returns -1 without any later chunk, and dest keeps
// its fill.
TEST_F(SpiMemoryTest, AMessageAboveTheDriversBufferIsRefusedAndReported)
{
    // Linux's default spidev buffer: the library's full chunks do not fit.
    controller.add_spi_memory(0, 0, SpiMemory::Kind::mram, SpiMemory::default_size, 4096);
    Bytes dest(20000, 0xEE);
    testing::internal::CaptureStderr();
    EXPECT_EQ(spinor_read(fd, 0, dest.data(), 20000), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "SPI_IOC_MESSAGE: Message too long\n");
    // errno still holds the driver's code after the report is printed.
    EXPECT_EQ(errno, EMSGSIZE);
    EXPECT_EQ(dest, Bytes(20000, 0xEE));
    ASSERT_EQ(sim().spi.size(), 1u);
    EXPECT_EQ(sim().spi[0].error, EMSGSIZE);
}

// ---- Refused arguments -------------------------------------------------------

TEST_F(SpiMemoryTest, NullBuffersAndNegativeLengthsAreRefusedUntouched)
{
    Bytes buffer(16, 0xEE);
    // The calls run while the array is built, before any check, so the log and buffer checks after
    // the loop cover all ten.
    const struct {
        const char *name;
        int rc;
    } cases[] = {
        {"spinor_read NULL", spinor_read(fd, 0, nullptr, 10)},
        {"spinor_read -1", spinor_read(fd, 0, buffer.data(), -1)},
        {"spinor_read INT_MIN", spinor_read(fd, 0, buffer.data(), INT_MIN)},
        {"spinor_write NULL", spinor_write(fd, 0, nullptr, 10)},
        {"spinor_write -1", spinor_write(fd, 0, buffer.data(), -1)},
        {"mram_spinor_read NULL", mram_spinor_read(fd, 0, nullptr, 10)},
        {"mram_spinor_read -16384", mram_spinor_read(fd, 0, buffer.data(), -16384)},
        {"mram_spinor_write NULL", mram_spinor_write(fd, 0, nullptr, 0)},
        {"mram_spinor_write INT_MIN", mram_spinor_write(fd, 0, buffer.data(), INT_MIN)},
        {"spinor_rdsr NULL", spinor_rdsr(fd, nullptr)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.rc, -1);
    }
    errno = 0;
    EXPECT_EQ(spinor_read(fd, 0, nullptr, 1), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(sim().spi.empty()) << "nothing sent";
    EXPECT_EQ(buffer, Bytes(16, 0xEE));
}

// ---- spinor_init --------------------------------------------------------------

TEST_F(SpiMemoryTest, InitSetsAndReadsBackThenWakesEnablesAndReadsStatus)
{
    // Putting the chip to sleep first shows that init's wake reaches it; the clear leaves only
    // init's entries in the log.
    ASSERT_EQ(spinor_sleep(fd), 1);
    sim().clear();
    EXPECT_EQ(spinor_init(fd, SPI_MODE_3, 8, 2'000'000, 0xFFFF), 2) << "the status read's length";
    const struct {
        unsigned long code;
        uint32_t value;
    } settings[] = {
        {SPI_IOC_WR_MODE, 3},
        {SPI_IOC_RD_MODE, 3},
        {SPI_IOC_WR_BITS_PER_WORD, 8},
        {SPI_IOC_RD_BITS_PER_WORD, 8},
        {SPI_IOC_WR_MAX_SPEED_HZ, 2'000'000},
        {SPI_IOC_RD_MAX_SPEED_HZ, 2'000'000},
    };
    // Nine entries: each setting written and then read back, in the order mode, bits per word,
    // speed; then wake (0xAB), wren (0x06) and a status read.
    ASSERT_EQ(sim().spi.size(), 9u);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sim().spi[i].code, settings[i].code);
        EXPECT_EQ(sim().spi[i].value, settings[i].value);
        EXPECT_EQ(sim().spi[i].error, 0);
    }
    EXPECT_EQ(sim().spi[6].transfers.at(0).tx, Bytes{0xAB});
    EXPECT_EQ(sim().spi[7].transfers.at(0).tx, Bytes{0x06});
    EXPECT_EQ(sim().spi[8].transfers.at(0).tx, (Bytes{0x05, 0x00}));
    // The second byte, 0x02, is the latch that init's wren just set.
    EXPECT_EQ(sim().spi[8].transfers.at(0).rx, (Bytes{0xFF, 0x02}));
    EXPECT_FALSE(chip->asleep());
    EXPECT_EQ(chip->mode(), 3);
    EXPECT_EQ(chip->speed_hz(), 2'000'000u);
}

// Fails the test's child process when any message reached the chip.
pacsim::InProcess *watched = nullptr;
// Registered with atexit in the death-test child: when spinor_init ends the process through exit,
// this runs and turns the exit code into 3 if any message with transfers reached the chip, so the
// expected code 1 holds only if none did.
void exit_if_a_message_was_sent()
{
    for (const SpiEntry &e : watched->spi)
        if (!e.transfers.empty())
            std::_Exit(3);
}

TEST_F(SpiMemoryTest, InitEndsTheProcessOnEachRefusedSettingWithoutTouchingTheChip)
{
    // The threadsafe style runs each death test's child by re-executing the test binary rather
    // than by a bare fork of this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        unsigned long code;
        const char *message;
    } cases[] = {
        {SPI_IOC_WR_MODE, "can't set spi mode"},
        {SPI_IOC_RD_MODE, "can't get spi mode"},
        {SPI_IOC_WR_BITS_PER_WORD, "can't set bits per word"},
        {SPI_IOC_RD_BITS_PER_WORD, "can't get bits per word"},
        {SPI_IOC_WR_MAX_SPEED_HZ, "can't set max speed hz"},
        {SPI_IOC_RD_MAX_SPEED_HZ, "can't get max speed hz"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        // The chip refuses just this one settings request, with EINVAL.
        chip->refused_request = c.code;
        chip->refuse_errno = EINVAL;
        // The regex is anchored at both ends, so the child must print exactly that message and
        // exit with code 1.
        EXPECT_EXIT(
            {
                watched = &sim();
                std::atexit(exit_if_a_message_was_sent);
                spinor_init(fd, 0, 8, 1'000'000, 0);
                std::_Exit(2); // init returned
            },
            testing::ExitedWithCode(1), std::string("^") + c.message + ": Invalid argument\n$");
    }
}

// ---- Round trips through the chips ---------------------------------------------

TEST_F(SpiMemoryTest, MramRoundTripNeedsNoWriteEnable)
{
    // No wren is sent, because the MRAM model accepts writes without the latch; the return values
    // are the last chunk's, 4 + 3616 for the write and 3616 for the read.
    const Bytes data = pattern(20000, 3);
    EXPECT_EQ(spinor_write(fd, 0x10, data.data(), 20000), 4 + 3616);
    Bytes back(20000);
    EXPECT_EQ(spinor_read(fd, 0x10, back.data(), 20000), 3616);
    EXPECT_EQ(back, data);
    EXPECT_EQ(chip->refused_writes, 0u);
}

// Four bytes at 0xFFFE fill 0xFFFE, 0xFFFF, 0 and 1 of the 64 KiB chip; 0x7FFFFE reads from the
// same place because its bits above 16 are dropped.
TEST_F(SpiMemoryTest, WritesAndReadsWrapAtTheChipsSize)
{
    const Bytes data{1, 2, 3, 4};
    EXPECT_EQ(mram_spinor_write(fd, 0xFFFE, data.data(), 4), 8);
    EXPECT_EQ(chip->memory().get(0xFFFE), 1);
    EXPECT_EQ(chip->memory().get(0xFFFF), 2);
    EXPECT_EQ(chip->memory().get(0), 3);
    EXPECT_EQ(chip->memory().get(1), 4);
    Bytes back(4);
    EXPECT_EQ(mram_spinor_read(fd, 0x7FFFFE, back.data(), 4), 4) << "high address bits wrap too";
    EXPECT_EQ(back, data);
}

TEST_F(SpiMemoryTest, NorWriteNeedsTheLatchAndProgramsOnlyOnesToZeros)
{
    open_chip(SpiMemory::Kind::nor); // replaces the MRAM, new descriptor
    const Bytes first{0xF0, 0x0F};
    EXPECT_EQ(mram_spinor_write(fd, 0x40, first.data(), 2), 6) << "the driver sends it";
    EXPECT_EQ(chip->memory().get(0x40), 0xFF) << "without the latch nothing changes";
    EXPECT_EQ(chip->refused_writes, 1u);

    ASSERT_EQ(spinor_wren(fd), 1);
    EXPECT_EQ(mram_spinor_write(fd, 0x40, first.data(), 2), 6);
    EXPECT_EQ(chip->memory().get(0x40), 0xF0);
    unsigned char status = 0xEE;
    ASSERT_EQ(spinor_rdsr(fd, &status), 2);
    EXPECT_EQ(status, 0x00) << "a completed write clears the latch";

    const Bytes second{0x3C, 0xFF};
    ASSERT_EQ(spinor_wren(fd), 1);
    EXPECT_EQ(mram_spinor_write(fd, 0x40, second.data(), 2), 6);
    // NOR programming can only clear bits, so the stored byte is the AND of old and new: 0xF0 &
    // 0x3C is 0x30, and 0x0F & 0xFF stays 0x0F.
    EXPECT_EQ(chip->memory().get(0x40), 0x30);
    EXPECT_EQ(chip->memory().get(0x41), 0x0F);
}

// While asleep, the chip ignores the write, the read and wren (three commands) and stores nothing;
// only wake (0xAB) brings it back, after which the same write and read round-trip.
TEST_F(SpiMemoryTest, AsleepTheChipIgnoresEverythingButWake)
{
    const Bytes data{0x11, 0x22};
    ASSERT_EQ(spinor_sleep(fd), 1);
    EXPECT_EQ(mram_spinor_write(fd, 0, data.data(), 2), 6);
    Bytes back(2, 0);
    EXPECT_EQ(mram_spinor_read(fd, 0, back.data(), 2), 2);
    EXPECT_EQ(back, (Bytes{0xFF, 0xFF})) << "nobody drives the line";
    EXPECT_EQ(spinor_wren(fd), 1);
    EXPECT_EQ(chip->status(), 0x00);
    EXPECT_EQ(chip->ignored_commands, 3u);
    EXPECT_EQ(chip->memory().get(0), 0x00);

    ASSERT_EQ(spinor_wake(fd), 1);
    EXPECT_EQ(mram_spinor_write(fd, 0, data.data(), 2), 6);
    EXPECT_EQ(mram_spinor_read(fd, 0, back.data(), 2), 2);
    EXPECT_EQ(back, data);
}

// The driver sends zeros for a transfer without a transmit buffer, and a
// transfer without a receive buffer gets nothing back.
TEST_F(SpiMemoryTest, TransfersWithoutBuffersSendZerosAndReceiveNothing)
{
    // The 0x77 at address 5 shows the buffer-less data transfer really wrote: the driver clocks
    // out zeros, so addresses 5 to 7 end up 0x00.
    chip->memory().set(5, 0x77);
    unsigned char cmd[4] = {0x02, 0x00, 0x00, 0x05};
    spi_ioc_transfer t[2] = {};
    t[0].tx_buf = reinterpret_cast<uintptr_t>(cmd);
    t[0].len = 4;
    t[1].len = 3; // no buffers at all
    // The ioctl returns 7, the sum of both transfer lengths, 4 + 3.
    EXPECT_EQ(slotio::os::ioctl(fd, SPI_IOC_MESSAGE(2), t), 7);
    EXPECT_EQ(chip->memory().get(5), 0x00);
    EXPECT_EQ(chip->memory().get(7), 0x00);
    EXPECT_EQ(sim().spi.back().transfers[1].tx, Bytes{});
    EXPECT_EQ(sim().spi.back().transfers[1].rx, Bytes{});
}

} // namespace
