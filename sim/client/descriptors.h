// The descriptors a sim-flavour program holds on pacsim's devices: which
// device each stands for, by descriptor number. A plain table, so that a
// forked child inherits it with the descriptors, and lock-free, so that a
// signal handler or a second thread may look a descriptor up at any time.
#pragma once

#include <cstdint>

namespace pacsim::client {

struct Device {
    int kind = 0;        // a slot number, or one of the kinds below
    uint32_t handle = 0; // pacsim's name for the open device
    uint32_t instance = 0; // the pacsim it was opened in
};
inline constexpr int watchdog_device = -1;
inline constexpr int i2c_device = -2;  // an I2C adapter
inline constexpr int spi_device = -3;  // a spidev device

// The device behind descriptor `fd`, or nullptr when the seam did not open it.
const Device *device_of(int fd);

// `fd` stands for `device` from now on (false: a descriptor beyond the table).
bool remember(int fd, const Device &device);

// `fd` stands for nothing of pacsim's any more.
void forget(int fd);

} // namespace pacsim::client
