// Production table (libslotio.a): the machine's own calls, as they are.
#include "os/linux.h"
#include "os/os.h"

namespace slotio::os {

// Each entry forwards to the host function of the same name with nothing added. os::current points
// here until another table is installed, and install(nullptr) puts this table back, so it is the
// one in use whenever no other has been installed.
const Ops default_ops = {
    .open = host::open,
    .close = host::close,
    .ioctl = host::ioctl,
    .popen = host::popen,
    .pclose = host::pclose,
    .system = host::system,
    .stat = host::stat,
    .gettimeofday = host::gettimeofday,
    .usleep = host::usleep,
    .read = host::read,
    .write = host::write,
    .nanosleep = host::nanosleep,
    .sync = host::sync,
    .iopl = host::iopl,
    .port_in = host::port_in,
    .port_out = host::port_out,
    .smbus_read_byte = host::smbus_read_byte,
    .smbus_write_byte = host::smbus_write_byte,
    .smbus_write_byte_data = host::smbus_write_byte_data,
    .smbus_write_word_data = host::smbus_write_word_data,
};

} // namespace slotio::os
