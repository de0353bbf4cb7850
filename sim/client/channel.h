// A sim-flavour program's exchanges with pacsim.
//
// Requests and their replies travel on channels: one connection for each
// thread, and one more for each signal handler that makes a request while
// the code it interrupted waits for its own reply. A forked child makes its
// own. So no reply ever reaches a caller it was not meant for, as with the
// kernel, where each ioctl answers for itself.
//
// An open device is a connection of its own (see open_device): its
// descriptor is the program's descriptor of the device, shared with forked
// children as the kernel shares an open file, and pacsim lets the device go
// when the last descriptor is closed.
#pragma once

#include "sim/common/protocol.h"

#include <cstddef>
#include <cstdint>

namespace pacsim::client {

// Connects this thread's (or signal handler's) channel if it has none: true
// when pacsim is reachable. With no pacsim serving, the program is told once
// on standard error.
bool reachable();

// The simulated root directory of the pacsim reached last ("" before).
const char *root();

// The instance of the pacsim this context's channel reaches (0 for none):
// after an exchange, the one that answered it.
uint32_t instance();

// One exchange on this context's channel: `size` bytes of `request` out, at
// most `capacity` bytes of reply into `reply` (`got` of them came). With
// `instance` other than 0, the exchange is made only with the pacsim of that
// instance (a device opened there): false when another one, or none, answers.
bool exchange(const void *request, size_t size, void *reply, size_t capacity, size_t &got,
              uint32_t instance = 0);

// exchange() of a Message of `size` bytes, answered in place.
bool transact(wire::Message &m, size_t size, uint32_t instance = 0);

// Opens a device in pacsim on a connection of its own, sending the open
// request `m` of `size` bytes: the connection's descriptor, with the handle
// and pacsim's instance from the reply, or -1 with errno set (ENOENT when no
// pacsim answers).
int open_device(wire::Message &m, size_t size, uint32_t &handle, uint32_t &instance);

// The I/O privilege level granted to this process by the pacsim of
// `instance`; channels made later (a new thread, a forked child) carry it.
void set_io_level(int level, uint32_t instance);

} // namespace pacsim::client
