// The trace flavour's table (libslotio_trace.a): the machine's own calls,
// with every slot open, request and close printed on standard error.
#include "os/linux.h"
#include "os/os.h"
#include "trace/trace_seam.h"

namespace slotio::os {

const Ops default_ops = {
    .open = trace::seam::open,
    .close = trace::seam::close,
    .ioctl = trace::seam::ioctl,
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
    .iopl = trace::seam::iopl,
    .port_in = trace::seam::port_in,
    .port_out = trace::seam::port_out,
    .smbus_read_byte = host::smbus_read_byte,
    .smbus_write_byte = host::smbus_write_byte,
    .smbus_write_byte_data = host::smbus_write_byte_data,
    .smbus_write_word_data = host::smbus_write_word_data,
};

} // namespace slotio::os
