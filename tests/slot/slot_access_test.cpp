// Slot devices, the request record and register access against the model.
#include "slot/request.h"
#include "support/sim_fixture.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

using namespace slotio_test;
using ::testing::ElementsAre;

namespace {

class SlotAccess : public SimTest {
  protected:
    // Starting the simulation in SetUp lets every test call the slot functions at once, with no
    // board chosen.
    void SetUp() override
    {
        SimTest::SetUp();
        start();
    }
    const pacsim::TraceEntry &only_request()
    {
        // EXPECT rather than ASSERT so the helper can return a reference; at(0) then throws on an
        // empty trace instead of reading out of range.
        EXPECT_EQ(sim().trace.size(), 1u);
        return sim().trace.at(0);
    }
};

TEST_F(SlotAccess, OpenSlotOpensTheSlotDeviceReadWrite)
{
    // Slots 0 to 10 all open: each opens /dev/slotN once with O_RDWR and stores the descriptor in
    // slot_fd[N], which slot_of maps back to the same simulated slot.
    for (int slot = 0; slot <= 10; ++slot) {
        sim().clear();
        ASSERT_EQ(Open_Slot(slot), 0) << slot;
        ASSERT_EQ(sim().opens.size(), 1u);
        EXPECT_EQ(sim().opens[0].path, "/dev/slot" + std::to_string(slot));
        EXPECT_EQ(sim().opens[0].flags, O_RDWR);
        EXPECT_EQ(sim().slot_of(slotio::slot_fd[slot]), slot);
    }
}

TEST_F(SlotAccess, OpenSlotOfAMissingDeviceReturnsTwoAndLeavesItClosed)
{
    // A missing device gives 2 and leaves slot_fd[9] at not_open, so the later read of the
    // register seeded with 7 fails and gives 0.
    controller.set_missing(9, true);
    EXPECT_EQ(Open_Slot(9), 2);
    EXPECT_EQ(slotio::slot_fd[9], slotio::not_open);
    // A request on it fails like on any closed slot.
    controller.device(9).set(35, 7);
    EXPECT_EQ(inb(9, 35), 0);
}

TEST_F(SlotAccess, SlotNumbersOutsideTheTableNeverReachTheDevice)
{
    // The table holds slots 0 to 10; numbers outside it, including both ends of int, are rejected
    // before any open or request: Open_Slot gives 2, reads 0, setSignal -1, and writes and
    // Close_Slot leave no trace.
    for (int slot : {-1, 11, 12, 1000, INT_MIN, INT_MAX}) {
        EXPECT_EQ(Open_Slot(slot), 2) << slot;
        EXPECT_EQ(inb(slot, 0), 0);
        EXPECT_EQ(inw(slot, 0), 0);
        outb(slot, 0, 1);
        outw(slot, 0, 1);
        EXPECT_EQ(setSignal(slot, SIGALRM, getpid()), -1);
        Close_Slot(slot);
    }
    EXPECT_TRUE(sim().opens.empty());
    EXPECT_TRUE(sim().trace.empty());
}

TEST_F(SlotAccess, OpenSlotAllStopsAtTheFirstMissingDevice)
{
    controller.set_missing(4, true);
    // Slots are opened in order: slot 4 is tried, making five opens, left not_open, and returns 2;
    // slots 5 to 8 are never tried.
    EXPECT_EQ(Open_SlotAll(), 2);
    ASSERT_EQ(sim().opens.size(), 5u); // 0 to 4, then it stops
    for (int slot = 0; slot <= 8; ++slot) {
        if (slot < 4)
            EXPECT_NE(slotio::slot_fd[slot], slotio::not_open) << slot;
        else
            EXPECT_EQ(slotio::slot_fd[slot], slotio::not_open) << slot;
    }
}

TEST_F(SlotAccess, OpenSlotAllAndCloseSlotAllHandleSlotsZeroToEightOnly)
{
    // Slots 9 and 10 are opened separately; their descriptors must survive both Open_SlotAll and
    // Close_SlotAll, which cover slots 0 to 8 only.
    ASSERT_EQ(Open_Slot(9), 0);
    ASSERT_EQ(Open_Slot(10), 0);
    const int fd9 = slotio::slot_fd[9], fd10 = slotio::slot_fd[10];
    sim().clear();
    EXPECT_EQ(Open_SlotAll(), 0);
    ASSERT_EQ(sim().opens.size(), 9u);
    for (int slot = 0; slot <= 8; ++slot) {
        EXPECT_EQ(sim().opens[slot].path, "/dev/slot" + std::to_string(slot));
        EXPECT_EQ(sim().opens[slot].flags, O_RDWR);
    }
    Close_SlotAll();
    for (int slot = 0; slot <= 8; ++slot)
        EXPECT_EQ(slotio::slot_fd[slot], slotio::not_open);
    EXPECT_EQ(slotio::slot_fd[9], fd9);
    EXPECT_EQ(slotio::slot_fd[10], fd10);
}

TEST_F(SlotAccess, CloseSlotLeavesAClosedSlotAlone)
{
    ASSERT_EQ(Open_Slot(3), 0);
    Close_Slot(3);
    EXPECT_EQ(slotio::slot_fd[3], slotio::not_open);
    EXPECT_EQ(inb(3, 0), 0); // closed: the request fails
    Close_Slot(3);           // nothing left to close
    EXPECT_EQ(slotio::slot_fd[3], slotio::not_open);
}

struct RegisterCase {
    const char *name;
    // A plain function pointer, which the captureless lambdas in the table convert to.
    void (*call)();
    uint32_t code;
    uint32_t reg;
    uint32_t value_sent;
};

TEST_F(SlotAccess, RegisterWritesFillRegAndValueOnly)
{
    const RegisterCase cases[] = {
        {"outb", [] { outb(3, 7, 0xab); }, SLOT_WRITE_REG, 7, 0xab},
        {"outw", [] { outw(3, 0x10, 0xbeef); }, SLOT_WRITE_REG16, 0x10, 0xbeef},
    };
    ASSERT_EQ(Open_Slot(3), 0);
    for (const RegisterCase &c : cases) {
        sim().clear();
        c.call();
        const pacsim::TraceEntry &e = only_request();
        EXPECT_EQ(e.slot, 3) << c.name;
        EXPECT_EQ(e.code, c.code) << c.name;
        // A write puts the value in word 1 and the register in word 6 and leaves the other six
        // words zero; the model then holds the value, checked after the loop.
        EXPECT_THAT(e.sent, ElementsAre(0, c.value_sent, 0, 0, 0, 0, c.reg, 0)) << c.name;
        EXPECT_EQ(e.error, 0);
    }
    EXPECT_EQ(controller.device(3).get(7), 0xabu);
    EXPECT_EQ(controller.device(3).get(0x10), 0xbeefu);
}

TEST_F(SlotAccess, RegisterReadsReturnTheLowBitsOfTheAnsweredValue)
{
    ASSERT_EQ(Open_Slot(5), 0);
    controller.device(5).set(2, 0x12345678);
    // The model answers the full 0x12345678; inb keeps the low 8 bits (0x78) and inw the low 16
    // (0x5678), and both send only the register, in word 6.
    EXPECT_EQ(inb(5, 2), 0x78);
    EXPECT_EQ(inw(5, 2), 0x5678);
    ASSERT_EQ(sim().trace.size(), 2u);
    EXPECT_EQ(sim().trace[0].code, SLOT_READ_REG);
    EXPECT_EQ(sim().trace[1].code, SLOT_READ_REG16);
    for (const pacsim::TraceEntry &e : sim().trace)
        EXPECT_THAT(e.sent, ElementsAre(0, 0, 0, 0, 0, 0, 2, 0));
}

TEST_F(SlotAccess, FailedRequestsReadZeroAndDropWrites)
{
    ASSERT_EQ(Open_Slot(5), 0);
    controller.device(5).set(2, 0x1234);
    // While failing, every request is traced with an error, reads give 0 and the write is dropped,
    // so after recovery register 2 still reads 0x1234 and not 0x55.
    controller.set_failing(5, true);
    EXPECT_EQ(inb(5, 2), 0);
    EXPECT_EQ(inw(5, 2), 0);
    outb(5, 2, 0x55);
    ASSERT_EQ(sim().trace.size(), 3u);
    for (const pacsim::TraceEntry &e : sim().trace)
        EXPECT_NE(e.error, 0);
    controller.set_failing(5, false);
    EXPECT_EQ(inw(5, 2), 0x1234);
}

struct WindowCase {
    const char *what;
    std::function<void()> call;
    uint32_t code;
    // 0 where the driver accepts the access, EINVAL where it refuses it.
    int error;
};

// Each slot has a window of 2048 registers; the driver refuses a register
// outside it, for a read, a write and a 16-bit access that would run past
// its end, and keeps nothing for it.
TEST_F(SlotAccess, RegistersOutsideTheSlotsWindowFail)
{
    ASSERT_EQ(Open_Slot(5), 0);
    ASSERT_EQ(Open_Slot(9), 0);
    // The window is registers 0 to 2047, checked on slots 5 and 9: a 16-bit access at 2046 covers
    // 2046 and 2047 and is accepted, one at 2047 would reach 2048 and is refused, and -1 and
    // INT_MAX are refused like 2048.
    const WindowCase cases[] = {
        {"read of the last register", [] { inb(5, 2047); }, SLOT_READ_REG, 0},
        {"write of the last register", [] { outb(9, 2047, 1); }, SLOT_WRITE_REG, 0},
        {"read past the end", [] { inb(5, 2048); }, SLOT_READ_REG, EINVAL},
        {"write past the end", [] { outb(5, 2048 + 7, 0x55); }, SLOT_WRITE_REG, EINVAL},
        {"write far out", [] { outb(9, INT_MAX, 1); }, SLOT_WRITE_REG, EINVAL},
        {"negative register", [] { outb(9, -1, 1); }, SLOT_WRITE_REG, EINVAL},
        {"16-bit read at the end", [] { inw(5, 2046); }, SLOT_READ_REG16, 0},
        {"16-bit read across the end", [] { inw(5, 2047); }, SLOT_READ_REG16, EINVAL},
        {"16-bit write across the end", [] { outw(5, 2047, 1); }, SLOT_WRITE_REG16, EINVAL},
    };
    for (const WindowCase &c : cases) {
        SCOPED_TRACE(c.what);
        sim().clear();
        c.call();
        const pacsim::TraceEntry &e = only_request();
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.error, c.error);
    }
    sim().clear();
    // 2055 is 2048 + 7; reading it and reading register 7 both give 0, so the refused value landed
    // nowhere, and the trace text names the refusal with its errno message.
    outb(5, 2048 + 7, 0x55);
    EXPECT_EQ(inb(5, 2048 + 7), 0);
    EXPECT_EQ(inb(5, 7), 0); // no other register took the value
    EXPECT_THAT(sim().trace_text(),
                ::testing::HasSubstr("slot 5 SLOT_WRITE_REG reg=2055 value=0x55 -> failed "
                                     "(Invalid argument)"));
    // Nor does a value set from outside.
    controller.device(5).set(4096, 1);
    // Register 4096 stays 0, and so does register 0, which is 4096 taken modulo 2048.
    EXPECT_EQ(controller.device(5).get(4096), 0u);
    EXPECT_EQ(controller.device(5).get(0), 0u);
}

TEST_F(SlotAccess, ChangeToSlotSendsAOneHotMaskOnSlotZero)
{
    ASSERT_EQ(Open_Slot(0), 0);
    // SLOT_SELECT goes to slot 0 with 1 << slot in word 1: slot 3 gives 8 and slot 10 gives 0x400,
    // and the controller keeps that mask.
    ChangeToSlot(3);
    const pacsim::TraceEntry &e = only_request();
    EXPECT_EQ(e.slot, 0);
    EXPECT_EQ(e.code, SLOT_SELECT);
    EXPECT_THAT(e.sent, ElementsAre(0, 8, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(controller.selected_mask(), 8u);
    ChangeToSlot(10);
    EXPECT_EQ(controller.selected_mask(), 1u << 10);
}

TEST_F(SlotAccess, ChangeToSlotOutsideTheTableSendsNothing)
{
    ASSERT_EQ(Open_Slot(0), 0);
    // Slots outside 0 to 10 send nothing, including 31 and 32, where the shift would reach or pass
    // the width of a 32-bit mask.
    for (int slot : {-1, 11, 31, 32, 40, INT_MIN})
        ChangeToSlot(slot);
    EXPECT_TRUE(sim().trace.empty());
}

// volatile sig_atomic_t because the handler writes it; it is written as alarms + 1, since ++ on a
// volatile is deprecated from C++20.
volatile sig_atomic_t alarms = 0;
void count_alarm(int) { alarms = alarms + 1; }

TEST_F(SlotAccess, SetSignalRegistersTheProcessForTheSlotsInterrupt)
{
    struct sigaction sa {
    }, old{};
    sa.sa_handler = count_alarm;
    ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
    alarms = 0;

    ASSERT_EQ(Open_Slot(10), 0); // never touched by Open_SlotAll, still openable
    EXPECT_EQ(setSignal(10, SIGALRM, getpid()), 0);
    const pacsim::TraceEntry &e = only_request();
    EXPECT_EQ(e.code, SLOT_SET_SIGNAL);
    // The record carries the signal in word 0 and the process id in word 1, with 1 in words 4 and
    // 6.
    EXPECT_THAT(e.sent, ElementsAre(SIGALRM, static_cast<uint32_t>(getpid()), 0, 0, 1, 0, 1, 0));

    // The interrupt on slot 10 reaches the registered process once; slot 9 has no registration, so
    // raise_interrupt returns false and no signal arrives.
    EXPECT_TRUE(controller.raise_interrupt(10));
    EXPECT_EQ(alarms, 1);
    EXPECT_FALSE(controller.raise_interrupt(9)); // nobody registered there
    // Restores the previous SIGALRM disposition so later tests see the one they started with.
    sigaction(SIGALRM, &old, nullptr);
}

TEST_F(SlotAccess, SetSignalOnAClosedSlotPrintsFailure)
{
    testing::internal::CaptureStdout();
    // Slot 10 is not opened in this test, so the request fails: setSignal returns -1 and prints
    // "FAILURE?".
    EXPECT_EQ(setSignal(10, SIGALRM, getpid()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "FAILURE?\n");
}

} // namespace
