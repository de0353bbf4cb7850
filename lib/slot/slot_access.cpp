// Opening and closing slot devices, register access, slot selection and
// signal registration.
#include "process_state.h"
#include "slot/request.h"

#include <cstdio>
#include <fcntl.h>

namespace slotio {

// Every slot starts at not_open, so a slot that was never opened is seen as closed by Close_Slot
// and by the request helpers.
std::array<int, slot_count> slot_fd = [] {
    std::array<int, slot_count> t{};
    t.fill(not_open);
    return t;
}();
// A fresh process has no slot open: the descriptors are forgotten, not
// closed (a test's simulator goes with them).
const StateReset slot_reset([] { slot_fd.fill(not_open); });

namespace detail {

// Both a slot outside the table and a failed open return 2. A failed open also stores not_open for
// the slot.
int open_slot(int slot, int flags)
{
    if (!valid_slot(slot))
        return 2;
    // 32 bytes hold "/dev/slot", up to two digits and the NUL.
    char path[32];
    std::snprintf(path, sizeof path, "/dev/slot%d", slot);
    const int fd = os::open(path, flags);
    slot_fd[slot] = fd < 0 ? not_open : fd;
    return fd < 0 ? 2 : 0;
}

} // namespace detail
} // namespace slotio

using namespace slotio;

extern "C" {

int Open_Slot(int slot) { return detail::open_slot(slot, O_RDWR); }

// Does nothing for a slot outside the table or an already closed slot. Storing not_open afterwards
// makes a second close a no-op.
void Close_Slot(int slot)
{
    if (!valid_slot(slot) || slot_fd[slot] == not_open)
        return;
    os::close(slot_fd[slot]);
    slot_fd[slot] = not_open;
}

void Close_SlotAll(void)
{
    for (int slot = 0; slot <= 8; ++slot)
        Close_Slot(slot);
}

// Only the low byte of the driver's 32-bit answer is kept; a failed request reads 0.
unsigned char inb(int slot, int reg)
{
    return static_cast<unsigned char>(detail::read_value(slot, SLOT_READ_REG, reg));
}

void outb(int slot, int reg, unsigned char value)
{
    detail::write_value(slot, SLOT_WRITE_REG, reg, value);
}

unsigned short inw(int slot, int reg)
{
    return static_cast<unsigned short>(detail::read_value(slot, SLOT_READ_REG16, reg));
}

void outw(int slot, int reg, unsigned short value)
{
    detail::write_value(slot, SLOT_WRITE_REG16, reg, value);
}

// The selection always goes through slot 0's descriptor. The chosen slot becomes a one-bit mask,
// so slot 3 is sent as value 0x8 with reg 0.
void ChangeToSlot(int slot)
{
    if (!valid_slot(slot))
        return;
    detail::write_value(0, SLOT_SELECT, 0, 1u << slot);
}

// Fills signo, value (the pid), hi and reg, the words the request table lists for SLOT_SET_SIGNAL.
// An invalid slot fails here too and takes the same print-and-return -1 path.
int setSignal(int slot, int signo, int pid)
{
    SlotRequest r{};
    r.signo = static_cast<uint32_t>(signo);
    r.value = static_cast<uint32_t>(pid);
    r.hi = 1;
    r.reg = 1;
    if (detail::request(slot, SLOT_SET_SIGNAL, &r) != 0) {
        std::puts("FAILURE?");
        return -1;
    }
    return 0;
}

} // extern "C"
