// The trace flavour prints one line for every slot open, request and close,
// the line pacsim's trace shows for the same request, and passes the call on
// unchanged.
#include "os/os.h"
#include "support/boards.h"
#include "support/sim_fixture.h"
#include "trace/trace_seam.h"

#include "slotio.h"

#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

using namespace slotio_test;

namespace {

// Every line the seam prints starts with the process ID, which the tests rebuild here to compare
// whole lines.
std::string pid_prefix() { return "pid " + std::to_string(::getpid()) + ": "; }

// Installs the trace seam over the simulator's table for each test and reads back what it printed.
class TraceSeam : public SimTest {
  protected:
    void SetUp() override
    {
        SimTest::SetUp();
        // Slot 3 refuses its requests and slot 5 has no device. Both are set before start() so the
        // model begins with them.
        controller.set_failing(3, true);
        controller.set_missing(5, true);
        start();
        // printed() reads this file back, so it collects the seam's output apart from stderr.
        lines_ = std::tmpfile();
        ASSERT_NE(lines_, nullptr);
        // The seam wraps the current table and writes to lines_. install returns the table it
        // replaces, kept in inner_ so TearDown can put it back.
        traced_ = slotio::trace::traced(slotio::os::current, lines_);
        inner_ = slotio::os::install(&traced_);
    }
    void TearDown() override
    {
        // The previous table is reinstalled before the seam is cleared and its file closed, so no
        // later call goes through the seam to a closed file.
        slotio::os::install(inner_);
        slotio::trace::traced(nullptr, nullptr);
        std::fclose(lines_);
        SimTest::TearDown();
    }
    // Rewinds and reads the whole file each time, so the text holds every line printed since
    // SetUp, not just the latest ones.
    std::string printed()
    {
        std::string text;
        std::rewind(lines_);
        for (int c; (c = std::fgetc(lines_)) != EOF;)
            text += static_cast<char>(c);
        return text;
    }

    // Temporary file the seam writes its lines to.
    std::FILE *lines_ = nullptr;
    // The seam's table, returned by traced; it must stay alive while it is installed.
    slotio::os::Ops traced_{};
    // The table in place before the seam, restored in TearDown.
    const slotio::os::Ops *inner_ = nullptr;
};

TEST_F(TraceSeam, PrintsPacsimsLineForEachOpenRequestAndClose)
{
    // Written straight into the model, not through the seam, so it prints no line.
    controller.device(9).write(35, 7);
    ASSERT_EQ(Open_Slot(9), 0);
    EXPECT_EQ(inb(9, 35), 7);
    outb(9, 40, 0x5a);
    // Open_Slot returns 2 for the missing slot while the line shows the open failing.
    EXPECT_EQ(Open_Slot(5), 2);
    ASSERT_EQ(Open_Slot(3), 0);
    // The refused read comes back as 0 to the caller; only the trace line shows it failed.
    EXPECT_EQ(inb(3, 1), 0);
    Close_Slot(9);
    const std::string p = pid_prefix();
    EXPECT_EQ(printed(), p + "open /dev/slot9 O_RDWR -> ok\n" +                      //
                             p + "slot 9 SLOT_READ_REG reg=35 -> value=0x7\n" +      //
                             p + "slot 9 SLOT_WRITE_REG reg=40 value=0x5a -> ok\n" + //
                             p + "open /dev/slot5 O_RDWR -> failed (No such file or directory)\n" +
                             p + "open /dev/slot3 O_RDWR -> ok\n" + //
                             p + "slot 3 SLOT_READ_REG reg=1 -> failed (Input/output error)\n" + p +
                             "close /dev/slot9\n");
}

// An I2C adapter's open, requests, transfers and close print the lines
// pacsim's trace shows for them, the slave address that I2C_SLAVE selected
// on the descriptor included.
TEST_F(TraceSeam, PrintsTheLinesOfAnI2cAdapterAndItsTransfers)
{
    auto &chip = controller.i2c().add_chip(0, 0x50, pacsim::EepromChip::Type::c24c02);
    chip.memory().set(7, 0x3c);
    EepromHandle h{};
    ASSERT_EQ(eeprom_open("/dev/i2c-0", 0x50, 1, 0, &h), 0);
    EXPECT_EQ(eeprom_read_byte(&h, 7), 0x3c);
    eeprom_close(&h);
    const std::string p = pid_prefix();
    // The BLKFLSBUF request fails, yet eeprom_open still returns 0, so that failure is not fatal
    // to the open.
    EXPECT_EQ(printed(), p + "open /dev/i2c-0 O_RDWR -> ok\n" +    //
                             p + "i2c-0 I2C_FUNCS -> 0x7f0000\n" + //
                             p + "i2c-0 I2C_SLAVE 0x50 -> ok\n" +  //
                             p + "i2c-0 BLKFLSBUF -> failed (Inappropriate ioctl for device)\n" +
                             p + "i2c-0 0x50 SMBUS_WRITE_BYTE byte=0x07 -> ok\n" + //
                             p + "i2c-0 0x50 SMBUS_READ_BYTE -> 0x3c\n" +          //
                             p + "close /dev/i2c-0\n");
}

TEST_F(TraceSeam, PassesEachCallOnUnchanged)
{
    controller.device(9).write(35, 7);
    ASSERT_EQ(Open_Slot(9), 0);
    EXPECT_EQ(inb(9, 35), 7);
    outb(9, 40, 0x5a);
    EXPECT_EQ(controller.device(9).read(40), 0x5au);
    // The model saw the same requests as without the seam.
    EXPECT_EQ(sim().trace_text(), "slot 9 SLOT_READ_REG reg=35 -> value=0x7\n"
                                  "slot 9 SLOT_WRITE_REG reg=40 value=0x5a -> ok\n");
}

TEST_F(TraceSeam, PrintsThePrivilegeRequestAndEachPortAccess)
{
    // Each LED call below asks for iopl again, and the one-LED call reads port 0xb8 before writing
    // it back with one bit changed (0xff read, 0x7f written).
    use_platform(controller.board, 3);
    plat3_led(7);
    plat3_led_single(2, 0);
    const std::string p = pid_prefix();
    EXPECT_EQ(printed(), p + "iopl 3 -> ok\n" +          //
                             p + "port 0x96 <- 0x83\n" + //
                             p + "port 0xb8 <- 0x83\n" + //
                             p + "iopl 3 -> ok\n" +      //
                             p + "port 0x96 <- 0x83\n" + //
                             p + "port 0xb8 -> 0xff\n" + //
                             p + "port 0xb8 <- 0x7f\n");
    EXPECT_EQ(controller.ports().lit_leds(), 3u);
}

TEST_F(TraceSeam, RefusedPrivilegeShowsWithNoPortAccess)
{
    use_platform(controller.board, 3);
    // The refused privilege makes the battery read return 0. The seam's line is the only proof no
    // port was touched.
    controller.board.port_privilege = false;
    testing::internal::CaptureStderr();
    EXPECT_EQ(plat3_battery(), 0);
    // The library's own message goes to stderr, apart from the seam's file.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "iopl: Operation not permitted\n");
    EXPECT_EQ(printed(), pid_prefix() + "iopl 3 -> failed (Operation not permitted)\n");
}

TEST_F(TraceSeam, PrintsEachSpidevRequestWithTheBytesItCarried)
{
    // A driver buffer of 16 bytes: a read of 17 fails.
    controller.add_spi_memory(0, 0, pacsim::SpiMemory::Kind::mram, 1024, 16);
    const int fd = slotio::os::open("/dev/spidev0.0", O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(spinor_init(fd, 1, 8, 500000, 0), 2);
    const unsigned char data[2] = {0xC0, 0xDE};
    unsigned char back[24] = {};
    // Returns 6: the two transfers carried 4 command and address bytes plus 2 data bytes, as the
    // trace line's "-> 6" shows.
    ASSERT_EQ(mram_spinor_write(fd, 0x10, data, 2), 6);
    // The read's ioctl also moved 6 bytes, but the call returns 2, the data bytes copied into
    // back.
    ASSERT_EQ(mram_spinor_read(fd, 0x10, back, 2), 2);
    testing::internal::CaptureStderr();
    // The failure message on stderr is captured and dropped so it stays out of the test output.
    EXPECT_EQ(mram_spinor_read(fd, 0, back, 17), -1);
    testing::internal::GetCapturedStderr();
    slotio::os::close(fd);
    const std::string p = pid_prefix();
    EXPECT_EQ(printed(),
              p + "open /dev/spidev0.0 O_RDWR -> ok\n" +                            //
                  p + "spidev0.0 SPI_IOC_WR_MODE 0x1 -> ok\n" +                     //
                  p + "spidev0.0 SPI_IOC_RD_MODE -> 0x1\n" +                        //
                  p + "spidev0.0 SPI_IOC_WR_BITS_PER_WORD 8 -> ok\n" +              //
                  p + "spidev0.0 SPI_IOC_RD_BITS_PER_WORD -> 8\n" +                 //
                  p + "spidev0.0 SPI_IOC_WR_MAX_SPEED_HZ 500000 -> ok\n" +          //
                  p + "spidev0.0 SPI_IOC_RD_MAX_SPEED_HZ -> 500000\n" +             //
                  p + "spidev0.0 SPI_IOC_MESSAGE(1) [1 tx ab] -> 1\n" +             //
                  p + "spidev0.0 SPI_IOC_MESSAGE(1) [1 tx 06] -> 1\n" +             //
                  p + "spidev0.0 SPI_IOC_MESSAGE(1) [2 tx 05 00 rx ff 02] -> 2\n" + //
                  p +
                  "spidev0.0 SPI_IOC_MESSAGE(2) [4 tx 02 00 00 10] [2 tx c0 de delay 5us] -> 6\n" +
                  p + "spidev0.0 SPI_IOC_MESSAGE(2) [4 tx 03 00 00 10] [2 rx c0 de] -> 6\n" + p +
                  "spidev0.0 SPI_IOC_MESSAGE(2) [4 tx 03 00 00 00] [17 rx] -> failed (Message too "
                  "long)\n" +
                  p + "close /dev/spidev0.0\n");
}

// Linked as the program's table, the seam prints on standard error around
// the machine's own calls: here no slot device exists.
TEST(TraceFlavour, PrintsOnStandardErrorAroundTheMachinesOwnCalls)
{
    // Without the simulator fixture this goes to the real machine, so the expected line holds only
    // where /dev/slot3 is absent.
    ASSERT_NE(::access("/dev/slot3", F_OK), 0) << "this test needs a machine without slot devices";
    testing::internal::CaptureStderr();
    // Here the seam is the program's own table, so it prints on stderr and not to a temporary
    // file.
    EXPECT_EQ(Open_Slot(3), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              pid_prefix() + "open /dev/slot3 O_RDWR -> failed (No such file or directory)\n");
}

} // namespace
