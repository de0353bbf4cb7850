// The slot devices a verb has opened, closed again when the verb ends on
// whatever path, a thrown failure included.
#pragma once

#include <string>
#include <vector>

namespace slotctl {

class OpenSlots {
  public:
    OpenSlots() = default;
    ~OpenSlots();
    OpenSlots(const OpenSlots &) = delete;
    OpenSlots &operator=(const OpenSlots &) = delete;

    // Opens "/dev/slotN"; throws DeviceError "cannot open /dev/slotN: REASON"
    // when it cannot be opened.
    void open(int slot);

    // Opens "/dev/slotN"; "" when it is open, else the reason it is not.
    std::string try_open(int slot);

  private:
    std::vector<int> opened_;
};

} // namespace slotctl
