// The trace flavour's seam: every slot open, request and close, and every
// x86 port access with the privilege request before it, prints one
// line, as pacsim's trace shows it ("pid 6347: slot 9 SLOT_READ_REG reg=35
// -> value=0x7"), and passes on to another table.
#pragma once

#include "os/os.h"

#include <cstdio>

namespace slotio::trace {

// The calls that print their line. Until traced() says otherwise they pass
// on to the machine's own calls and print on standard error.
namespace seam {
int open(const char *path, int flags);
int close(int fd);
int ioctl(int fd, unsigned long code, void *arg);
int iopl(int level);
unsigned char port_in(unsigned short port);
void port_out(unsigned char value, unsigned short port);
} // namespace seam

// From now on the seam passes calls on to `inner` and prints on `out`
// (nullptr: the machine's own calls, standard error), and forgets the slot
// descriptors it knew. Returns `inner` with its slot opens, requests,
// closes and port accesses going through the seam. One inner table at a time.
os::Ops traced(const os::Ops *inner, std::FILE *out);

} // namespace slotio::trace
