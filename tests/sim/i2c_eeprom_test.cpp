// The I2C adapters and EEPROM chips of the model: write cycles, address
// wrap, write protection, the functions an adapter offers, and contents kept
// in a file across a restart.
#include "sim/model/i2c_eeprom.h"
#include "support/temp_dir.h"

#include <cerrno>
#include <climits>
#include <gtest/gtest.h>
#include <linux/i2c.h>
#include <string>

using namespace slotio_test;
using pacsim::EepromChip;
using pacsim::I2cBus;
using pacsim::SmbusTransfer;

namespace {

// Each test gets a bus on a virtual clock with two chips on adapter 0. A 24c02 at 0x50 uses the
// default write cycle, and a 24c512 at 0x51 uses a 2000 us write cycle.
class I2cModel : public ::testing::Test {
  protected:
    pacsim::VirtualClock clock;
    // This is declared before bus because members initialise in declaration order, so it is set by
    // the time bus is constructed.
    const pacsim::Clock *clock_ptr = &clock;
    bool protect = false;
    // The callback reads protect at every call, so a test switches the write-protect line just by
    // setting it.
    I2cBus bus{clock_ptr, [this] { return protect; }};
    std::vector<std::string> notes;

    void SetUp() override
    {
        bus.set_notes([this](const std::string &n) { notes.push_back(n); });
        bus.add_chip(0, 0x50, EepromChip::Type::c24c02);
        bus.add_chip(0, 0x51, EepromChip::Type::c24c512, 2000);
    }

    // One transfer: the errno value, the byte read into `read`.
    int xfer(int address, SmbusTransfer t, uint8_t command = 0, uint16_t data = 0)
    {
        std::string why;
        last_why = "";
        // The transfer always goes to adapter 0; a read byte lands in the member read, and the
        // bus's reason in why.
        const int err = bus.transfer(0, address, t, command, data, read, why);
        last_why = why;
        return err;
    }
    // Holds the byte of the last read transfer.
    uint8_t read = 0;
    std::string last_why;
};

TEST_F(I2cModel, ChipDoesNotAcknowledgeDuringItsWriteCycle)
{
    // On the two-address-byte chip, the command and the data's low byte form the address 0x1234.
    // The high byte 0xAB is the one data byte written, which starts the 2000 us write cycle.
    ASSERT_EQ(xfer(0x51, SmbusTransfer::write_word_data, 0x12, 0xAB34), 0);
    EXPECT_EQ(bus.chip(0, 0x51)->memory().get(0x1234), 0xAB);
    // This is one microsecond short of the cycle, so the chip still does not acknowledge.
    clock.advance(1999);
    EXPECT_EQ(xfer(0x51, SmbusTransfer::read_byte), ENXIO);
    EXPECT_EQ(last_why, "chip busy in its write cycle, no acknowledge");
    // Another chip on the bus answers meanwhile.
    EXPECT_EQ(xfer(0x50, SmbusTransfer::read_byte), 0);
    clock.advance(1);
    ASSERT_EQ(xfer(0x51, SmbusTransfer::read_byte), 0);
    // The write left the pointer at 0x1235, which still holds the erased value 0xFF; the read
    // advances it to 0x1236.
    EXPECT_EQ(read, 0xFF); // the byte after the one written
    EXPECT_EQ(bus.chip(0, 0x51)->pointer(), 0x1236);
    // Setting the pointer starts no write cycle.
    ASSERT_EQ(xfer(0x51, SmbusTransfer::write_byte_data, 0x12, 0x34), 0);
    ASSERT_EQ(xfer(0x51, SmbusTransfer::read_byte), 0);
    EXPECT_EQ(read, 0xAB);
}

TEST_F(I2cModel, MissingChipAndMissingFunctionAreRefused)
{
    EXPECT_EQ(xfer(0x52, SmbusTransfer::read_byte), ENXIO);
    EXPECT_EQ(last_why, "no chip at 0x52 acknowledges");
    // Clearing the word-data bit from adapter 0's function mask makes the bus refuse the transfer
    // before any chip sees it, so address 0 keeps 0xFF.
    bus.add_adapter(0).functions &= ~static_cast<unsigned long>(I2C_FUNC_SMBUS_WRITE_WORD_DATA);
    EXPECT_EQ(xfer(0x51, SmbusTransfer::write_word_data, 0, 0), EOPNOTSUPP);
    EXPECT_EQ(bus.chip(0, 0x51)->memory().get(0), 0xFF);
    EXPECT_EQ(notes.back(), "i2c-0: the adapter does not offer smbus_write_word_data");
    std::string why;
    // No adapter 1 exists, which gives ENODEV rather than ENXIO.
    EXPECT_EQ(bus.transfer(1, 0x50, SmbusTransfer::read_byte, 0, 0, read, why), ENODEV);
}

TEST_F(I2cModel, PointerWrapsAtEachChipsEnd)
{
    // On the one-address-byte chip the command is the address. 0x11 goes to 0xFF, and the pointer
    // wraps past the 256-byte end to 0x00.
    ASSERT_EQ(xfer(0x50, SmbusTransfer::write_byte_data, 0xFF, 0x11), 0);
    EXPECT_EQ(bus.chip(0, 0x50)->pointer(), 0x00);
    // The write cycle must pass first, or the next transfer would get ENXIO.
    clock.advance(EepromChip::default_write_cycle_us);
    // A single byte only sets the pointer back to 0xFF.
    ASSERT_EQ(xfer(0x50, SmbusTransfer::write_byte, 0xFF), 0);
    ASSERT_EQ(xfer(0x50, SmbusTransfer::read_byte), 0);
    EXPECT_EQ(read, 0x11);
    EXPECT_EQ(bus.chip(0, 0x50)->pointer(), 0x00);

    // On the 24c512 both bytes are address, so the pointer goes to 0xFFFF. No cycle starts, and
    // the read wraps the pointer past the 65536-byte end to 0.
    ASSERT_EQ(xfer(0x51, SmbusTransfer::write_byte_data, 0xFF, 0xFF), 0);
    ASSERT_EQ(xfer(0x51, SmbusTransfer::read_byte), 0);
    EXPECT_EQ(bus.chip(0, 0x51)->pointer(), 0x0000);
}

// A word written to the one-address-byte chip is a two-byte page write that
// wraps within the chip's 8-byte page.
TEST_F(I2cModel, WordToTheSmallChipIsAPageWriteWithinItsPage)
{
    // Data goes low byte first, so 0xAA lands at 0x17. 0xBB does not reach 0x18; it wraps to 0x10,
    // the start of the page 0x10 to 0x17, and the pointer ends at 0x11.
    ASSERT_EQ(xfer(0x50, SmbusTransfer::write_word_data, 0x17, 0xBBAA), 0);
    const auto &mem = bus.chip(0, 0x50)->memory();
    EXPECT_EQ(mem.get(0x17), 0xAA);
    EXPECT_EQ(mem.get(0x10), 0xBB);
    EXPECT_EQ(mem.get(0x18), 0xFF);
    EXPECT_EQ(bus.chip(0, 0x50)->pointer(), 0x11);
    EXPECT_EQ(last_why, "write-word-data to a 24c02: a two-byte page write at 0x17");
}

TEST_F(I2cModel, ProtectedWriteIsAcknowledgedCountedAndStartsNoCycle)
{
    protect = true;
    ASSERT_EQ(xfer(0x50, SmbusTransfer::write_byte_data, 0x05, 0x66), 0);
    EXPECT_EQ(last_why, "write at 0x05 refused: write-protect line high");
    EXPECT_EQ(notes.back(), "i2c-0 0x50: write at 0x05 refused: write-protect line high");
    const EepromChip &c = *bus.chip(0, 0x50);
    EXPECT_EQ(c.memory().get(0x05), 0xFF);
    // The refused write is still counted, and nothing is recorded as written.
    EXPECT_EQ(c.protected_writes(), 1u);
    EXPECT_TRUE(c.written().empty());
    EXPECT_EQ(xfer(0x50, SmbusTransfer::read_byte), 0); // no write cycle: it answers
    protect = false;
    ASSERT_EQ(xfer(0x50, SmbusTransfer::write_byte_data, 0x05, 0x66), 0);
    EXPECT_EQ(c.memory().get(0x05), 0x66);
    EXPECT_EQ(c.written().at(0x05), 0x66);
}

TEST_F(I2cModel, ContentsKeptInTheChipsFileAcrossARestart)
{
    TempDir dir;
    const std::string file = dir.path() + "/eeprom-0-51.bin";
    {
        // The inner scope destroys this chip before a second one attaches the same file, so the
        // value read back can only come from the file.
        EepromChip chip(0x51, EepromChip::Type::c24c512, 0);
        std::string why;
        ASSERT_TRUE(chip.memory().attach(file, why)) << why;
        uint8_t r = 0;
        // Called on the chip directly, with no bus. Command 0xFF and the data's low byte 0xFF form
        // the address 0xFFFF, and 0x42 is the byte written.
        chip.take(SmbusTransfer::write_word_data, 0xFF, 0x42FF, false, 0, r, why);
    }
    EepromChip again(0x51, EepromChip::Type::c24c512, 0);
    std::string why;
    ASSERT_TRUE(again.memory().attach(file, why)) << why;
    EXPECT_EQ(again.memory().get(0xFFFF), 0x42);
    // A file sized for the 24c512 gives a non-empty reason when checked against 256 bytes.
    EXPECT_NE(pacsim::BackedMemory::unusable(file, 256), ""); // a 24c02 cannot use it
}

TEST(I2cPaths, AdapterNumbersAndSlaveAddresses)
{
    // Only "/dev/i2c-" followed by a decimal from 0 to 255 gives an adapter, with no leading zero,
    // sign or trailing character. Everything else gives -1.
    const std::pair<const char *, int> paths[] = {
        {"/dev/i2c-0", 0},   {"/dev/i2c-255", 255}, {"/dev/i2c-256", -1}, {"/dev/i2c-", -1},
        {"/dev/i2c-01", -1}, {"/dev/i2c-1x", -1},   {"/dev/i2c--1", -1},  {"/dev/slot0", -1},
    };
    for (const auto &[path, n] : paths)
        EXPECT_EQ(I2cBus::adapter_of_path(path), n) << path;
    // Slave addresses are valid from 0 through 0x7F, the 7-bit range.
    EXPECT_TRUE(I2cBus::valid_slave(0));
    EXPECT_TRUE(I2cBus::valid_slave(0x7F));
    EXPECT_FALSE(I2cBus::valid_slave(0x80));
    EXPECT_FALSE(I2cBus::valid_slave(ULONG_MAX));
}

} // namespace
