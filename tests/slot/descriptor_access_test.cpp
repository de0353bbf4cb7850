// The simulated slot driver checks each request against the flags its
// descriptor was opened with, as the kernel driver does: a request that
// changes the device needs write access, one that reads it read access.
#include "os/os.h"
#include "support/guarded_bytes.h"
#include "support/sim_fixture.h"
#include "trace/request_names.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/i2c-dev.h>

using namespace slotio_test;

namespace {

class DescriptorAccess : public SimTest {
  protected:
    void SetUp() override
    {
        SimTest::SetUp();
        start();
    }
    // A request through `fd`: 0, or the errno value it failed with.
    static int request(int fd, uint32_t code, uint32_t reg = 0, uint32_t value = 0)
    {
        uint32_t words[38] = {};
        words[1] = value;
        words[6] = reg;
        return slotio::os::ioctl(fd, code, words) == 0 ? 0 : errno;
    }
};

struct CodeAccess {
    uint32_t code;
    bool changes_the_device; // needs write access, else read access
};

TEST_F(DescriptorAccess, EveryRequestNeedsTheAccessOfWhatItDoes)
{
    const CodeAccess cases[] = {
        {SLOT_GET_STATUS, false},      {SLOT_READ_REG, false},         {SLOT_WRITE_REG, true},
        {SLOT_SELECT, true},           {SLOT_READ_EEP, false},         {SLOT_WRITE_EEP, true},
        {SLOT_EEP_WRITE_ENABLE, true}, {SLOT_EEP_WRITE_DISABLE, true}, {SLOT_FETCH_ID, false},
        {SLOT_READ_SRAM, false},       {SLOT_WRITE_SRAM, true},        {SLOT_WDT_ENABLE, true},
        {SLOT_WDT_DISABLE, true},      {SLOT_WDT_GET_EVENT, false},    {SLOT_WDT_CLEAR_EVENT, true},
        {SLOT_TIMER_ENABLE, true},     {SLOT_TIMER_DISABLE, true},     {SLOT_READBACK_DO, false},
        {SLOT_SET_LED, true},          {SLOT_GET_ATOM_ROTARY, false},  {SLOT_SET_ATOM_LED, true},
        {SLOT_READ_REG16, false},      {SLOT_WRITE_REG16, true},
    };
    const int read_only = slotio::os::open("/dev/slot0", O_RDONLY);
    const int write_only = slotio::os::open("/dev/slot0", O_WRONLY);
    const int both = slotio::os::open("/dev/slot0", O_RDWR | O_NONBLOCK);
    const int neither = slotio::os::open("/dev/slot0", O_ACCMODE);
    ASSERT_GE(read_only, 0);
    for (const CodeAccess &c : cases) {
        // Refused requests fail with EBADF; the others reach the device,
        // which answers or turns down what it does not model (EINVAL).
        EXPECT_EQ(request(read_only, c.code) == EBADF, c.changes_the_device) << std::hex << c.code;
        EXPECT_EQ(request(write_only, c.code) == EBADF, !c.changes_the_device)
            << std::hex << c.code;
        EXPECT_NE(request(both, c.code), EBADF) << std::hex << c.code;
        EXPECT_EQ(request(neither, c.code), EBADF) << std::hex << c.code;
    }
    // Registering for the interrupt changes nothing on the device.
    for (int fd : {read_only, write_only, both, neither})
        EXPECT_EQ(request(fd, SLOT_SET_SIGNAL, 1, 1234), 0);
}

TEST_F(DescriptorAccess, AReadOnlyDescriptorLeavesTheDeviceAsItWas)
{
    // Two descriptors of one slot: the check is per descriptor.
    const int reader = slotio::os::open("/dev/slot9", O_RDONLY);
    const int writer = slotio::os::open("/dev/slot9", O_RDWR);
    ASSERT_GE(reader, 0);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(request(reader, SLOT_WRITE_REG, 35, 0x5a), EBADF);
    EXPECT_EQ(request(reader, SLOT_WRITE_REG16, 35, 0x1234), EBADF);
    EXPECT_EQ(controller.device(9).get(35), 0u);
    EXPECT_EQ(request(writer, SLOT_WRITE_REG, 35, 0x5a), 0);
    EXPECT_EQ(controller.device(9).get(35), 0x5au);
    EXPECT_EQ(request(reader, SLOT_READ_REG, 35), 0);
    EXPECT_EQ(sim().trace_text(),
              "slot 9 SLOT_WRITE_REG reg=35 value=0x5a -> failed (Bad file descriptor): opened "
              "O_RDONLY, no write access\n"
              "slot 9 SLOT_WRITE_REG16 reg=35 value=0x1234 -> failed (Bad file descriptor): opened "
              "O_RDONLY, no write access\n"
              "slot 9 SLOT_WRITE_REG reg=35 value=0x5a -> ok\n"
              "slot 9 SLOT_READ_REG reg=35 -> value=0x5a\n");
    // Closing one leaves the other open.
    EXPECT_EQ(slotio::os::close(writer), 0);
    EXPECT_EQ(request(writer, SLOT_READ_REG, 35), EBADF);
    EXPECT_EQ(request(reader, SLOT_READ_REG, 35), 0);
}

TEST_F(DescriptorAccess, ARequestTheSlotDriverDoesNotKnowIsRefusedUnread)
{
    // An I2C request sent to a slot device (an EEPROM opened on the wrong
    // path): its argument is one unsigned long, at the very end of memory
    // that can be read. Nothing of it is read or written.
    const int fd = slotio::os::open("/dev/slot1", O_RDWR);
    ASSERT_GE(fd, 0);
    GuardedBytes arg(sizeof(unsigned long));
    ASSERT_NE(arg.data(), nullptr);
    std::memset(arg.data(), 0xA5, arg.size());
    for (const unsigned long code : {static_cast<unsigned long>(I2C_FUNCS),
                                     static_cast<unsigned long>(I2C_SLAVE), 0x80085723ul}) {
        errno = 0;
        EXPECT_EQ(slotio::os::ioctl(fd, code, arg.data()), -1) << std::hex << code;
        EXPECT_EQ(errno, ENOTTY) << std::hex << code;
    }
    for (size_t i = 0; i < arg.size(); ++i)
        EXPECT_EQ(arg.data()[i], 0xA5);
}

TEST(OpenFlags, TraceNamesTheFlagsPassed)
{
    const std::pair<int, const char *> cases[] = {
        {O_RDONLY, "O_RDONLY"},
        {O_WRONLY, "O_WRONLY"},
        {O_RDWR, "O_RDWR"},
        {O_RDWR | O_NONBLOCK, "O_RDWR|O_NONBLOCK"},
        {O_RDONLY | O_SYNC | O_CLOEXEC, "O_RDONLY|O_SYNC|O_CLOEXEC"},
        {O_WRONLY | O_DSYNC, "O_WRONLY|O_DSYNC"},
        {O_ACCMODE, "O_ACCMODE"},
        {O_RDWR | 0x40000000, "O_RDWR|0x40000000"},
    };
    for (const auto &[flags, text] : cases)
        EXPECT_EQ(slotio::trace::open_flags_text(flags), text);
}

} // namespace
