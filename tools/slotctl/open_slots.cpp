#include "open_slots.h"

#include "failure.h"
#include "slotio.h"

#include <cerrno>
#include <cstring>

namespace slotctl {

OpenSlots::~OpenSlots()
{
    for (auto it = opened_.rbegin(); it != opened_.rend(); ++it)
        Close_Slot(*it);
}

std::string OpenSlots::try_open(int slot)
{
    // Open_Slot leaves the open's errno (on the simulator too: ENOENT for a
    // missing device or no pacsim to reach).
    errno = 0;
    if (Open_Slot(slot) == 0) {
        opened_.push_back(slot);
        return "";
    }
    const int err = errno;
    return err ? std::strerror(err) : "the device cannot be opened";
}

void OpenSlots::open(int slot)
{
    const std::string why = try_open(slot);
    if (!why.empty())
        throw DeviceError{"cannot open /dev/slot" + std::to_string(slot) + ": " + why};
}

} // namespace slotctl
