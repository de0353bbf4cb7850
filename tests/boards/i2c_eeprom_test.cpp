// The I2C EEPROM driver on the model of an adapter with 24c02 and 24c512
// chips: what reached the adapter for each call, the pauses and write
// delays, write protection, the failures of eeprom_open and the process end
// on a missing SMBus function.
#include "boards/i2c_eeprom.h"
#include "os/os.h"
#include "support/boards.h"
#include "support/replaced_ops.h"
#include "support/sim_fixture.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <functional>
#include <linux/i2c.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace slotio_test;
using Chip = pacsim::EepromChip;
using Lines = std::vector<std::string>;
using Writes = std::vector<std::pair<unsigned, unsigned>>;

namespace {

constexpr const char *path = "/dev/i2c-0";
constexpr const char *flush = "i2c-0 BLKFLSBUF -> failed (Inappropriate ioctl for device)";

// Every sleep the library asks for, in order.
std::vector<unsigned> *sleeps = nullptr;
void recorded_usleep(slotio::os::Ops &ops)
{
    ops.usleep = [](unsigned us) {
        sleeps->push_back(us);
        return ReplacedOps::inner().usleep(us);
    };
}

class I2cEeprom : public SimTest {
  protected:
    Chip *small = nullptr; // 24c02 at 0x50
    Chip *large = nullptr; // 24c512 at 0x51
    EepromHandle h{};
    std::vector<unsigned> slept;

    void SetUp() override
    {
        SimTest::SetUp();
        use_platform(controller.board, 3);
        small = &controller.i2c().add_chip(0, 0x50, Chip::Type::c24c02);
        large = &controller.i2c().add_chip(0, 0x51, Chip::Type::c24c512);
        start();
        eeprom_disable_wp(); // writes allowed unless a case says otherwise
        sim().clear();
        sleeps = &slept;
    }
    void TearDown() override
    {
        sleeps = nullptr;
        SimTest::TearDown();
    }

    // Opens the chip at `address` and forgets what the open sent.
    void open(int address, int type, int delay_ms = 0)
    {
        ASSERT_EQ(eeprom_open(path, address, type, delay_ms, &h), 0);
        sim().clear();
        slept.clear();
    }
    // Lets a write cycle end.
    void settle() { sim().clock.advance(Chip::default_write_cycle_us); }
};

TEST_F(I2cEeprom, OpenSelectsTheSlaveAndFillsTheHandle)
{
    EXPECT_EQ(eeprom_open(path, 0x50, 2, 7, &h), 0);
    EXPECT_EQ(h.device_path, path); // the caller's pointer itself
    EXPECT_EQ(h.slave_address, 0x50);
    EXPECT_GT(h.descriptor, 0);
    EXPECT_EQ(h.type, 2);
    EXPECT_EQ(h.write_delay_ms, 7);
    char funcs[64];
    std::snprintf(funcs, sizeof funcs, "i2c-0 I2C_FUNCS -> 0x%lx",
                  pacsim::I2cBus::default_functions);
    EXPECT_EQ(sim().i2c,
              (Lines{"open /dev/i2c-0 O_RDWR -> ok", funcs, "i2c-0 I2C_SLAVE 0x50 -> ok"}));
    EXPECT_EQ(eeprom_close(&h), 0);
    EXPECT_EQ(h.descriptor, -1);
    EXPECT_EQ(h.device_path, nullptr);
    EXPECT_EQ(h.type, 0);
    EXPECT_EQ(sim().i2c.back(), "close /dev/i2c-0");
}

// Each missing SMBus function in checking order ends the process with its
// message, whatever else is missing after it.
TEST_F(I2cEeprom, MissingSmbusFunctionEndsTheProcessWithStatusOne)
{
    const std::pair<unsigned long, const char *> functions[] = {
        {I2C_FUNC_SMBUS_READ_BYTE, "READ_BYTE"},
        {I2C_FUNC_SMBUS_WRITE_BYTE, "WRITE_BYTE"},
        {I2C_FUNC_SMBUS_READ_BYTE_DATA, "READ_BYTE_DATA"},
        {I2C_FUNC_SMBUS_WRITE_BYTE_DATA, "WRITE_BYTE_DATA"},
        {I2C_FUNC_SMBUS_READ_WORD_DATA, "READ_WORD_DATA"},
        {I2C_FUNC_SMBUS_WRITE_WORD_DATA, "WRITE_WORD_DATA"},
    };
    GTEST_FLAG_SET(death_test_style, "fast");
    unsigned long later = 0; // the functions checked after this one
    for (auto it = std::rbegin(functions); it != std::rend(functions); ++it) {
        const auto &[bit, name] = *it;
        for (unsigned long missing : {bit, bit | later}) {
            SCOPED_TRACE(name);
            controller.i2c().add_adapter(0).functions =
                pacsim::I2cBus::default_functions & ~missing;
            const std::string message = std::string("\nError: I2C_FUNC_SMBUS_") + name +
                                        " function is required. Program halted.\n\n";
            EXPECT_EXIT(eeprom_open(path, 0x50, 1, 0, &h), testing::ExitedWithCode(1),
                        testing::Eq(message));
        }
        later |= bit;
    }
}

TEST_F(I2cEeprom, FailedOpensReportClearTheHandleAndLeakNoDescriptor)
{
    struct Case {
        const char *name;
        const char *path;
        int address;
        const char *message;
    };
    const Case cases[] = {
        {"no such adapter", "/dev/i2c-7", 0x50, "Error eeprom_open: No such file or directory\n"},
        {"address above 7 bits", path, 0x80, "Error eeprom_open: Invalid argument\n"},
        {"negative address", path, -1, "Error eeprom_open: Invalid argument\n"},
        {"INT_MAX address", path, INT_MAX, "Error eeprom_open: Invalid argument\n"},
        {"null path", nullptr, 0x50, "Error eeprom_open: Bad address\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 50; ++i) {
            h = {"stale", 9, 9, 9, 9};
            testing::internal::CaptureStderr();
            EXPECT_EQ(eeprom_open(c.path, c.address, 1, 0, &h), -1);
            ASSERT_EQ(testing::internal::GetCapturedStderr(), c.message);
            EXPECT_EQ(h.device_path, nullptr);
            EXPECT_EQ(h.slave_address, 0);
            EXPECT_EQ(h.descriptor, 0);
        }
    }
    // Every adapter descriptor opened on the way was closed again.
    int open = 0;
    for (const std::string &line : sim().i2c)
        open += line.starts_with("open /dev/i2c-0") && line.ends_with("-> ok") ? 1
                : line == "close /dev/i2c-0"                                   ? -1
                                                                               : 0;
    EXPECT_EQ(open, 0);
    EXPECT_EQ(eeprom_open(path, 0x7F, 1, 0, nullptr), -1);
}

// An open that hands out descriptor 0 counts as failed; the descriptor is
// given back rather than kept by nobody.
std::vector<int> *closed = nullptr;
void open_gives_zero(slotio::os::Ops &ops)
{
    ops.open = [](const char *, int) { return 0; };
    ops.close = [](int fd) {
        closed->push_back(fd);
        return 0;
    };
}

TEST_F(I2cEeprom, DescriptorZeroIsRefusedAndClosed)
{
    std::vector<int> closes;
    closed = &closes;
    ReplacedOps zero(open_gives_zero);
    testing::internal::CaptureStderr();
    errno = ENOENT;
    EXPECT_EQ(eeprom_open(path, 0x50, 1, 0, &h), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error eeprom_open: No such file or directory\n");
    EXPECT_EQ(closes, std::vector<int>{0});
    EXPECT_EQ(sim().i2c, Lines{}); // no request reached an adapter
    EXPECT_EQ(h.descriptor, 0);
    closed = nullptr;
}

// Every close that reaches the seam, passed on underneath.
void recorded_close(slotio::os::Ops &ops)
{
    ops.close = [](int fd) {
        closed->push_back(fd);
        return ReplacedOps::inner().close(fd);
    };
}

TEST_F(I2cEeprom, CloseClosesOnlyWhatAnOpenOpened)
{
    // Standard input is kept aside: a close of descriptor 0 would show, and
    // is undone at the end.
    const int saved_stdin = dup(0);
    ASSERT_GE(saved_stdin, 0);
    std::vector<int> closes;
    closed = &closes;
    EepromHandle other{};
    ASSERT_EQ(eeprom_open(path, 0x51, 2, 0, &other), 0);
    {
        ReplacedOps recording(recorded_close);
        struct Case {
            const char *name;
            std::function<void()> leave_handle; // as h is left before the close
        };
        const Case cases[] = {
            {"no such adapter",
             [this] { EXPECT_EQ(eeprom_open("/dev/i2c-7", 0x50, 1, 0, &h), -1); }},
            {"address refused", [this] { EXPECT_EQ(eeprom_open(path, 0x80, 1, 0, &h), -1); }},
            {"null path", [this] { EXPECT_EQ(eeprom_open(nullptr, 0x50, 1, 0, &h), -1); }},
            {"never opened", [this] { h = {}; }},
            {"closed already",
             [this] {
                 EXPECT_EQ(eeprom_open(path, 0x50, 1, 0, &h), 0);
                 EXPECT_EQ(eeprom_close(&h), 0);
             }},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            testing::internal::CaptureStderr();
            c.leave_handle();
            testing::internal::GetCapturedStderr();
            closes.clear();
            EXPECT_EQ(eeprom_close(&h), 0);
            EXPECT_EQ(closes, std::vector<int>{});
            EXPECT_NE(fcntl(0, F_GETFD), -1) << "standard input was closed";
            EXPECT_EQ(h.descriptor, -1);
        }
        // The other handle's descriptor is still open and works.
        EXPECT_EQ(eeprom_read_byte(&other, 0x1234), 0xFF);

        // A good open's close closes the adapter's descriptor, once.
        const int fd = other.descriptor;
        closes.clear();
        EXPECT_EQ(eeprom_close(&other), 0);
        EXPECT_EQ(closes, std::vector<int>{fd});
        EXPECT_EQ(sim().i2c.back(), "close /dev/i2c-0");
    }
    dup2(saved_stdin, 0);
    close(saved_stdin);
    closed = nullptr;
}

struct TransferCase {
    const char *name;
    int address; // chip
    int type;
    bool write;
    Lines bus;       // after BLKFLSBUF for a read
    int result;      // -1 for the unknown type; else >= 0
    std::string err; // standard error
};

TEST_F(I2cEeprom, ReadAndWriteTransfersByType)
{
    const TransferCase cases[] = {
        {"type 1 write",
         0x50,
         1,
         true,
         {"i2c-0 0x50 SMBUS_WRITE_BYTE_DATA command=0x34 data=0xab -> ok"},
         0,
         ""},
        {"type 2 write",
         0x51,
         2,
         true,
         {"i2c-0 0x51 SMBUS_WRITE_WORD_DATA command=0x12 word=0xab34 -> ok"},
         0,
         ""},
        {"type 3 write", 0x51, 3, true, {}, -1, "ERR: unknown eeprom type\n"},
        {"type 0 write", 0x51, 0, true, {}, -1, "ERR: unknown eeprom type\n"},
        {"type 1 read",
         0x50,
         1,
         false,
         {flush, "i2c-0 0x50 SMBUS_WRITE_BYTE byte=0x34 -> ok",
          "i2c-0 0x50 SMBUS_READ_BYTE -> 0xab"},
         0xAB,
         ""},
        {"type 2 read",
         0x51,
         2,
         false,
         {flush, "i2c-0 0x51 SMBUS_WRITE_BYTE_DATA command=0x12 data=0x34 -> ok",
          "i2c-0 0x51 SMBUS_READ_BYTE -> 0xab"},
         0xAB,
         ""},
        {"type 3 read", 0x51, 3, false, {flush}, -1, "ERR: unknown eeprom type\n"},
        {"type -1 read", 0x51, -1, false, {flush}, -1, "ERR: unknown eeprom type\n"},
    };
    small->memory().set(0x34, 0xAB);
    large->memory().set(0x1234, 0xAB);
    for (const TransferCase &c : cases) {
        SCOPED_TRACE(c.name);
        open(c.address, c.type);
        ReplacedOps recorded(recorded_usleep);
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.write ? eeprom_write_byte(&h, 0x1234, 0xAB) : eeprom_read_byte(&h, 0x1234),
                  c.result);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(sim().i2c, c.bus);
        // A 10 microsecond pause after each address or write transfer.
        const size_t pauses = c.result < 0 ? 0 : 1;
        EXPECT_EQ(slept, std::vector<unsigned>(pauses, 10u));
        settle();
        eeprom_close(&h);
    }
}

TEST_F(I2cEeprom, WriteDelayFollowsOnlyASuccessfulWrite)
{
    open(0x51, 2, 5);
    {
        ReplacedOps recorded(recorded_usleep);
        EXPECT_EQ(eeprom_write_byte(&h, 0x0100, 0x5A), 0);
        EXPECT_EQ(slept, (std::vector<unsigned>{10, 5000}));
        EXPECT_EQ(large->memory().get(0x0100), 0x5A);

        // The delay has covered the write cycle: the next write goes through.
        slept.clear();
        EXPECT_EQ(eeprom_write_byte(&h, 0x0101, 0x5B), 0);
        EXPECT_EQ(slept, (std::vector<unsigned>{10, 5000}));
    }
    // Without the delay the chip is still busy: no acknowledge, no delay.
    h.write_delay_ms = 0;
    EXPECT_EQ(eeprom_write_byte(&h, 0x0102, 0x11), 0);
    h.write_delay_ms = 5;
    slept.clear();
    ReplacedOps recorded(recorded_usleep);
    testing::internal::CaptureStderr();
    EXPECT_LT(eeprom_write_byte(&h, 0x0103, 0x22), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error i2c_write_3b: No such device or address\n");
    EXPECT_EQ(slept, (std::vector<unsigned>{10}));
    EXPECT_EQ(large->memory().get(0x0103), 0xFF);
    // A negative delay waits nothing after a write either.
    settle();
    slept.clear();
    h.write_delay_ms = -5;
    EXPECT_EQ(eeprom_write_byte(&h, 0x0104, 0x33), 0);
    EXPECT_EQ(slept, (std::vector<unsigned>{10}));
}

TEST_F(I2cEeprom, AddressTransferFailureIsReturnedWithItsMessage)
{
    open(0x52, 1); // nothing sits at 0x52
    testing::internal::CaptureStderr();
    EXPECT_LT(eeprom_read_byte(&h, 3), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error i2c_write_1b: No such device or address\n");
    // The receive is not tried after a failed address.
    EXPECT_EQ(sim().i2c.size(), 2u);
    // A failed receive gives -1 without a message.
    testing::internal::CaptureStderr();
    EXPECT_EQ(eeprom_read_current_byte(&h), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Round trips through both chip types, and the current address moving on
// from the last byte written or read, wrapping at the chip's end.
TEST_F(I2cEeprom, RoundTripsAndCurrentAddressWrapAtTheChipsEnd)
{
    struct Case {
        int address, type;
        uint16_t last; // the chip's last address
    };
    for (const Case c : {Case{0x50, 1, 0xFF}, Case{0x51, 2, 0xFFFF}}) {
        SCOPED_TRACE(c.type);
        open(c.address, c.type, 5);
        EXPECT_EQ(eeprom_write_byte(&h, 0, 0x10), 0);
        EXPECT_EQ(eeprom_write_byte(&h, c.last, 0x20), 0);
        EXPECT_EQ(eeprom_read_current_byte(&h), 0x10); // wrapped to 0
        EXPECT_EQ(eeprom_read_current_byte(&h), 0xFF); // address 1, never written
        EXPECT_EQ(eeprom_read_byte(&h, c.last), 0x20);
        EXPECT_EQ(eeprom_read_current_byte(&h), 0x10);
        EXPECT_EQ(eeprom_read_byte(&h, 0), 0x10);
        eeprom_close(&h);
    }
    // Type 1 drops the high address byte: 0x1234 is the 24c02's 0x34.
    open(0x50, 1, 5);
    EXPECT_EQ(eeprom_write_byte(&h, 0x1234, 0x77), 0);
    EXPECT_EQ(small->memory().get(0x34), 0x77);
    EXPECT_EQ(eeprom_read_byte(&h, 0x0034), 0x77);
}

TEST_F(I2cEeprom, ProtectedWriteIsTakenAndChangesNothing)
{
    open(0x51, 2, 5);
    eeprom_enable_wp();
    EXPECT_EQ(controller.ports().in(0x9C) & 0x20, 0x20);
    EXPECT_EQ(eeprom_write_byte(&h, 0x0010, 0x42), 0);
    EXPECT_EQ(large->memory().get(0x0010), 0xFF);
    EXPECT_EQ(large->protected_writes(), 1u);
    EXPECT_EQ(sim().i2c.back(), "i2c-0 0x51 SMBUS_WRITE_WORD_DATA command=0x00 word=0x4210 -> ok: "
                                "write at 0x0010 refused: write-protect line high");
    eeprom_disable_wp();
    EXPECT_EQ(eeprom_write_byte(&h, 0x0010, 0x42), 0);
    EXPECT_EQ(large->memory().get(0x0010), 0x42);
    EXPECT_EQ(large->protected_writes(), 1u);
}

// The line's two ports are read and written back with bit 5 alone changed,
// so the 1-Wire line on bit 0 and the switch's inputs keep what they had.
TEST_F(I2cEeprom, WriteProtectChangesBitFiveOnly)
{
    controller.ports().out(0x01, 0x9C);
    controller.ports().out(0x81, 0x7C);
    sim().clear();
    eeprom_enable_wp();
    eeprom_disable_wp();
    const unsigned in_7c = controller.ports().in(0x7C) & ~0x21u;
    EXPECT_EQ(sim().port_writes(),
              (Writes{{0x9C, 0x21}, {0x7C, 0x21 | in_7c}, {0x9C, 0x21}, {0x7C, 0x01 | in_7c}}));
}

TEST_F(I2cEeprom, UndrivenLineProtectsTheChip)
{
    controller.ports().out(0x00, 0x9C); // nothing drives the line: the pull-up holds it high
    open(0x50, 1);
    EXPECT_EQ(eeprom_write_byte(&h, 1, 0x42), 0);
    EXPECT_EQ(small->memory().get(1), 0xFF);
    EXPECT_EQ(small->protected_writes(), 1u);
}

TEST_F(I2cEeprom, RefusedPrivilegeTouchesNoPort)
{
    controller.board.port_privilege = false;
    testing::internal::CaptureStderr();
    eeprom_enable_wp();
    eeprom_disable_wp();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "iopl: Operation not permitted\n");
    ASSERT_EQ(sim().ports.size(), 2u);
    for (const pacsim::PortEntry &e : sim().ports)
        EXPECT_EQ(e.kind, pacsim::PortEntry::iopl);
}

TEST_F(I2cEeprom, ClosedOrNullHandleFailsWithoutTouchingTheBus)
{
    open(0x50, 1);
    eeprom_close(&h);
    // Closing cleared the type: each read and write refuses it.
    testing::internal::CaptureStderr();
    EXPECT_EQ(eeprom_read_byte(&h, 1), -1);
    EXPECT_EQ(eeprom_write_byte(&h, 1, 2), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERR: unknown eeprom type\nERR: unknown eeprom type\n");
    // With a type again, the transfers fail on descriptor -1.
    h.type = 1;
    testing::internal::CaptureStderr();
    EXPECT_LT(eeprom_read_byte(&h, 1), 0);
    EXPECT_LT(eeprom_write_byte(&h, 1, 2), 0);
    EXPECT_EQ(eeprom_read_current_byte(&h), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error i2c_write_1b: Bad file descriptor\nError i2c_write_2b: Bad file descriptor\n");
    EXPECT_EQ(small->memory().get(1), 0xFF);

    sim().clear();
    EXPECT_EQ(eeprom_close(nullptr), -1);
    EXPECT_EQ(eeprom_read_byte(nullptr, 1), -1);
    EXPECT_EQ(eeprom_read_current_byte(nullptr), -1);
    EXPECT_EQ(eeprom_write_byte(nullptr, 1, 2), -1);
    EXPECT_EQ(sim().i2c, Lines{});
}

TEST_F(I2cEeprom, InternalWritesCarryTheirBytesInOrder)
{
    open(0x51, 2);
    const unsigned char three[3] = {0x01, 0x02, 0x03};
    EXPECT_EQ(slotio::i2c_write_3b(&h, three), 0);
    EXPECT_EQ(large->memory().get(0x0102), 0x03);
    settle();
    const unsigned char two[2] = {0xFF, 0xFE};
    EXPECT_EQ(slotio::i2c_write_2b(&h, two), 0);
    EXPECT_EQ(slotio::i2c_write_1b(&h, 0x7F), 0);
    EXPECT_EQ(sim().i2c, (Lines{"i2c-0 0x51 SMBUS_WRITE_WORD_DATA command=0x01 word=0x0302 -> ok",
                                "i2c-0 0x51 SMBUS_WRITE_BYTE_DATA command=0xff data=0xfe -> ok",
                                "i2c-0 0x51 SMBUS_WRITE_BYTE byte=0x7f -> ok: send-byte to a "
                                "24c512 carries one address byte of two: pointer kept at 0xfffe"}));
    EXPECT_EQ(eeprom_read_current_byte(&h), 0xFF);
    EXPECT_EQ(large->pointer(), 0xFFFF);
}

} // namespace
