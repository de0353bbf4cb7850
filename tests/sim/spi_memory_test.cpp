// The spidev device and its memory chip on their own: the driver's setting
// checks and message size limit, the status register and block protection,
// unknown commands, chip-select changes, and the file that keeps the chip's
// contents across a restart.
#include "sim/common/spidev_settings.h"
#include "sim/model/spi_memory.h"
#include "support/temp_dir.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <linux/spi/spidev.h>
#include <string>
#include <vector>

using namespace slotio_test;
using pacsim::SpiMemory;
using Bytes = std::vector<uint8_t>;

namespace {

// Fixture holding one chip and every note it sends; make() replaces the chip, but the notes vector
// is never cleared, so notes from an earlier chip in the same test stay in it.
class SpiChip : public ::testing::Test {
  protected:
    std::unique_ptr<SpiMemory> chip;
    std::vector<std::string> notes;

    void make(SpiMemory::Kind kind, uint32_t size = 4096,
              uint32_t bufsiz = SpiMemory::default_bufsiz)
    {
        // The 1 and 2 reappear as the "spidev1.2" prefix of each note the chip writes.
        chip = std::make_unique<SpiMemory>(1, 2, kind, size, bufsiz);
        chip->set_notes([this](const std::string &n) { notes.push_back(n); });
    }
    // Each test starts from an MRAM of 4096 bytes with the driver's default buffer size.
    void SetUp() override { make(SpiMemory::Kind::mram); }

    // One message of one transfer that sends `tx` and receives as much.
    Bytes exchange(const Bytes &tx)
    {
        Bytes rx(tx.size());
        spi_ioc_transfer t{};
        t.len = static_cast<uint32_t>(tx.size());
        t.tx_buf = 1; // present: the bytes travel in the spans
        t.rx_buf = 1;
        // message returns the number of bytes moved, so expecting tx.size() also checks that the
        // message was accepted and not refused with a negative errno.
        EXPECT_EQ(chip->message({&t, 1}, tx, rx), static_cast<int>(tx.size()));
        return rx;
    }
    // Read status (0x05) plus one dummy byte: the register arrives in the second received byte,
    // the first being clocked out while the command goes in.
    uint8_t status() { return exchange({0x05, 0})[1]; }
};

TEST_F(SpiChip, SettingsAreKeptAndReadBackAndBadOnesRefused)
{
    struct Case {
        unsigned long wr, rd;
        uint32_t value, read_back;
        int error;
    };
    // The cases run in order on one chip, so a refused write reads back what the case before it
    // set: 3 for the mode, 8 after "0 means 8", 0xFFFFFFFF for the speed.
    const Case cases[] = {
        {SPI_IOC_WR_MODE, SPI_IOC_RD_MODE, 3, 3, 0},
        {SPI_IOC_WR_MODE, SPI_IOC_RD_MODE, SPI_CS_HIGH, 3, EINVAL},
        {SPI_IOC_WR_BITS_PER_WORD, SPI_IOC_RD_BITS_PER_WORD, 16, 16, 0},
        {SPI_IOC_WR_BITS_PER_WORD, SPI_IOC_RD_BITS_PER_WORD, 0, 8, 0}, // 0 means 8
        {SPI_IOC_WR_BITS_PER_WORD, SPI_IOC_RD_BITS_PER_WORD, 9, 8, EINVAL},
        {SPI_IOC_WR_MAX_SPEED_HZ, SPI_IOC_RD_MAX_SPEED_HZ, 0xFFFFFFFF, 0xFFFFFFFF, 0},
        {SPI_IOC_WR_MAX_SPEED_HZ, SPI_IOC_RD_MAX_SPEED_HZ, 0, 0xFFFFFFFF, EINVAL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.wr) + " " + std::to_string(c.value));
        // The 0xAA pattern in back shows that a one-byte setting writes only its low byte and
        // leaves the rest untouched.
        uint32_t value = c.value, back = 0xAAAAAAAA;
        EXPECT_EQ(chip->setting(c.wr, &value), c.error);
        EXPECT_EQ(chip->setting(c.rd, &back), 0);
        const size_t size = pacsim::spidev_setting_size(c.rd);
        EXPECT_EQ(size == 1 ? back & 0xFF : back, c.read_back);
        if (size == 1) {
            EXPECT_EQ(back >> 8, 0xAAAAAAu) << "one byte written, no more";
        }
    }
    // Three refusals: SPI_CS_HIGH as mode, 9 bits per word and speed 0.
    EXPECT_EQ(chip->refused_requests, 3u);
    EXPECT_EQ(chip->setting(SPI_IOC_MESSAGE(1), nullptr), ENOTTY);
}

// refused_request names one request to fail; the matching write still succeeds and only the read
// is refused, with a note.
TEST_F(SpiChip, AScenarioFaultRefusesOneSettingOnly)
{
    chip->refused_request = SPI_IOC_RD_BITS_PER_WORD;
    uint8_t bits = 8;
    EXPECT_EQ(chip->setting(SPI_IOC_WR_BITS_PER_WORD, &bits), 0);
    EXPECT_EQ(chip->setting(SPI_IOC_RD_BITS_PER_WORD, &bits), EINVAL);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "spidev1.2: SPI_IOC_RD_BITS_PER_WORD refused (scenario fault)");
}

// The driver lays out each transfer on 8 bytes and counts transmit and
// receive bytes against its buffer separately.
TEST_F(SpiChip, MessagesAboveTheDriversBufferAreRefusedBeforeTheChip)
{
    struct Case {
        uint32_t bufsiz;
        uint32_t data; // 4 command bytes, then this many written
        int error;
    };
    // Each transfer's length is rounded up to 8: the 4 command bytes take 8, so 8 + 16384 = 16392
    // just fits; 4089 rounds to 4096, and 8 + 4096 = 4104 exceeds a 4096 buffer.
    const Case cases[] = {
        {16392, 16384, 0},        // the library's write: 8 + 16384
        {16391, 16384, EMSGSIZE}, // one byte short
        {4096, 4088, 0},
        {4096, 4089, EMSGSIZE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.bufsiz) + " " + std::to_string(c.data));
        make(SpiMemory::Kind::mram, 32768, c.bufsiz);
        spi_ioc_transfer t[2] = {};
        t[0].len = 4;
        t[0].tx_buf = 1;
        t[1].len = c.data;
        t[1].tx_buf = 1;
        Bytes tx(4 + c.data, 0x5A);
        tx[0] = 0x02;
        tx[1] = tx[2] = tx[3] = 0;
        // A refused message returns -EMSGSIZE before any byte reaches the memory, so address 0
        // keeps its 0x00.
        EXPECT_EQ(chip->message(t, tx, {}), c.error ? -c.error : static_cast<int>(4 + c.data));
        EXPECT_EQ(chip->memory().get(0), c.error ? 0x00 : 0x5A);
        EXPECT_EQ(chip->refused_requests, c.error ? 1u : 0u);
    }
    // The receive side has a buffer of its own.
    make(SpiMemory::Kind::mram, 32768, 16384);
    spi_ioc_transfer t[2] = {};
    t[0].len = 4;
    t[0].tx_buf = 1;
    t[1].len = 16384;
    t[1].rx_buf = 1;
    Bytes rx(16384);
    // Transmit counts 8 and receive 16384, each within the 16384 buffer on its own, so the message
    // passes although its total of 16388 does not fit.
    EXPECT_EQ(chip->message(t, Bytes{0x03, 0, 0, 0}, rx), 16388);
}

TEST_F(SpiChip, TransfersTheControllerCannotMakeAreRefused)
{
    const struct {
        const char *name;
        uint8_t bits, tx_nbits;
        uint32_t len;
    } cases[] = {
        {"9 bits", 9, 0, 2},
        {"16 bits, odd length", 16, 0, 3},
        {"quad", 8, 4, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        spi_ioc_transfer t{};
        t.len = c.len;
        t.bits_per_word = c.bits;
        t.tx_nbits = c.tx_nbits;
        // Refused: 9-bit words, 16-bit words over an odd byte count, and four-line transmit.
        EXPECT_EQ(chip->message({&t, 1}, {}, {}), -EINVAL);
    }
    spi_ioc_transfer t{};
    t.len = 4;
    t.bits_per_word = 16;
    // With an even length, 16-bit words are accepted even without buffers.
    EXPECT_EQ(chip->message({&t, 1}, {}, {}), 4);
}

TEST_F(SpiChip, StatusWriteNeedsTheLatchAndKeepsItsWritableBits)
{
    exchange({0x01, 0xFF});
    EXPECT_EQ(status(), 0x00) << "no latch: refused";
    EXPECT_EQ(chip->refused_writes, 1u);
    exchange({0x06});
    exchange({0x01, 0xFF});
    // 0x8C are the writable status bits; the MRAM leaves its latch 0x02 set after the write.
    EXPECT_EQ(status(), 0x8C | 0x02) << "an MRAM keeps its latch";

    make(SpiMemory::Kind::nor);
    exchange({0x06});
    exchange({0x01, 0x73});
    // 0x73 & 0x8C is 0x00, and the NOR has also dropped its latch, so the status reads 0.
    EXPECT_EQ(status(), 0x73 & 0x8C) << "a NOR clears its latch";
}

TEST_F(SpiChip, BlockProtectionKeepsItsPartOfTheChip)
{
    struct Case {
        uint8_t bp;
        uint32_t first_protected; // 4096 bytes: none protected
    };
    // BP 0x04 protects the top quarter from 3072, 0x08 the top half from 2048, 0x0C the whole
    // chip; protected bytes keep 0x00 instead of 0x42.
    for (const Case c : {Case{0x00, 4096}, Case{0x04, 3072}, Case{0x08, 2048}, Case{0x0C, 0}}) {
        SCOPED_TRACE(c.bp);
        make(SpiMemory::Kind::mram);
        // One write enable serves all six writes because the MRAM keeps its latch.
        exchange({0x06});
        exchange({0x01, c.bp});
        for (uint32_t a : {0u, 2047u, 2048u, 3071u, 3072u, 4095u})
            exchange({0x02, 0, static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a), 0x42});
        for (uint32_t a : {0u, 2047u, 2048u, 3071u, 3072u, 4095u})
            EXPECT_EQ(chip->memory().get(a), a >= c.first_protected ? 0x00 : 0x42) << a;
    }
}

TEST_F(SpiChip, UnknownCommandsAndShortCommandsChangeNothing)
{
    exchange({0x9F, 0, 0, 0});
    EXPECT_EQ(chip->unknown_commands, 1u);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "spidev1.2: command 0x9f ignored: unknown");
    exchange({0x02, 0, 0}); // address incomplete
    exchange({0x01});       // no value
    exchange({0x06});
    exchange({0x01});
    // 0x02 shows the latch from 0x06 survived the value-less 0x01, and the incomplete write left
    // byte 0 alone.
    EXPECT_EQ(status(), 0x02);
    EXPECT_EQ(chip->memory().get(0), 0x00);
}

// A chip-select change between transfers ends the command: the second
// transfer's first byte is a command of its own.
TEST_F(SpiChip, AChipSelectChangeStartsANewCommand)
{
    make(SpiMemory::Kind::nor);
    spi_ioc_transfer t[2] = {};
    t[0].len = 1;
    t[0].tx_buf = 1;
    t[0].cs_change = 1;
    t[1].len = 5;
    t[1].tx_buf = 1;
    // The write enable alone in the first transfer, then write 0x12 at address 0x000009 in the
    // second.
    const Bytes tx{0x06, 0x02, 0, 0, 9, 0x12};
    EXPECT_EQ(chip->message(t, tx, {}), 6);
    EXPECT_EQ(chip->memory().get(9), 0x12);
    EXPECT_EQ(chip->refused_writes, 0u);
}

TEST_F(SpiChip, TheFileKeepsTheContentsAcrossARestart)
{
    TempDir dir;
    const std::string file = dir.path() + "/spi.bin";
    std::string why;
    ASSERT_TRUE(chip->memory().attach(file, why)) << why;
    exchange({0x02, 0x00, 0x01, 0x00, 0xDE, 0xAD});
    EXPECT_EQ(std::filesystem::file_size(file), 4096u);

    make(SpiMemory::Kind::mram); // pacsim starts again
    ASSERT_TRUE(chip->memory().attach(file, why)) << why;
    // While the command and address go out, the chip sends 0xFF, so only the last two bytes are
    // the stored 0xDE 0xAD at 0x100.
    EXPECT_EQ(exchange({0x03, 0x00, 0x01, 0x00, 0, 0}),
              (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xDE, 0xAD}));

    // The file already holds 4096 bytes, so an 8192-byte chip refuses it and says why.
    make(SpiMemory::Kind::mram, 8192); // a file of another size is refused
    EXPECT_FALSE(chip->memory().attach(file, why));
    EXPECT_NE(why.find("has 4096 bytes"), std::string::npos) << why;
}

} // namespace
