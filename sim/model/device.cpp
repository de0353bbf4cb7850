/*
 * Default register behaviour: reads inside the window return the stored value, writes keep only
 * the low byte, and other requests fail.
 */
#include "sim/model/device.h"

namespace pacsim {

const RealClock Device::real_clock;

uint32_t Device::read(uint32_t reg) const { return in_window(reg) ? regs_[reg] : 0; }

void Device::write(uint32_t reg, uint32_t value) { set(reg, value & 0xff); }

int Device::other_request(uint32_t, std::span<uint32_t>) { return -1; }

} // namespace pacsim
