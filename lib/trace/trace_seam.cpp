#include "trace/trace_seam.h"

#include "os/linux.h"
#include "trace/request_names.h"

#include "slotio.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <unistd.h>
#include <unordered_map>

namespace slotio::trace {
namespace {

const os::Ops *inner = nullptr; // nullptr: the machine's own calls
std::FILE *out = nullptr;       // nullptr: standard error

// The slot of each open slot descriptor. Never destroyed: a program may
// close slots from its own exit handlers.
std::unordered_map<int, int> &slot_of_fd = *new std::unordered_map<int, int>;

// One trace line; errno is left as the traced call set it.
void print(const std::string &line)
{
    const int saved = errno;
    std::FILE *to = out ? out : stderr;
    std::fprintf(to, "pid %d: %s\n", static_cast<int>(::getpid()), line.c_str());
    std::fflush(to);
    errno = saved;
}

} // namespace

namespace seam {

int open(const char *path, int flags)
{
    const int fd = inner ? inner->open(path, flags) : os::host::open(path, flags);
    const int slot = os::slot_of_path(path);
    if (slot < 0)
        return fd;
    if (fd >= 0)
        slot_of_fd[fd] = slot;
    print(describe_open(slot, flags, fd < 0 ? errno : 0));
    return fd;
}

int close(int fd)
{
    if (const auto it = slot_of_fd.find(fd); it != slot_of_fd.end()) {
        print(describe_close(it->second));
        slot_of_fd.erase(it);
    }
    return inner ? inner->close(fd) : os::host::close(fd);
}

int ioctl(int fd, unsigned long code, void *arg)
{
    const auto it = slot_of_fd.find(fd);
    if (it == slot_of_fd.end())
        return inner ? inner->ioctl(fd, code, arg) : os::host::ioctl(fd, code, arg);
    uint32_t before[8] = {};
    if (arg)
        std::memcpy(before, arg, sizeof before);
    const int rc = inner ? inner->ioctl(fd, code, arg) : os::host::ioctl(fd, code, arg);
    const size_t nwords = !arg ? 0 : code == SLOT_GET_STATUS ? 38 : 8;
    print(describe_request(it->second, static_cast<uint32_t>(code), before,
                           std::span<const uint32_t>(static_cast<const uint32_t *>(arg), nwords),
                           rc == 0 ? 0 : errno));
    return rc;
}

int iopl(int level)
{
    const int rc = inner ? inner->iopl(level) : os::host::iopl(level);
    print(describe_iopl(level, rc == 0 ? 0 : errno));
    return rc;
}

unsigned char port_in(unsigned short port)
{
    const unsigned char value = inner ? inner->port_in(port) : os::host::port_in(port);
    print(describe_port(port, value, false));
    return value;
}

void port_out(unsigned char value, unsigned short port)
{
    print(describe_port(port, value, true));
    if (inner)
        inner->port_out(value, port);
    else
        os::host::port_out(value, port);
}

} // namespace seam

os::Ops traced(const os::Ops *inner_table, std::FILE *to)
{
    inner = inner_table;
    out = to;
    slot_of_fd.clear();
    os::Ops ops = inner_table ? *inner_table
                              : os::Ops{
                                    .open = nullptr,
                                    .close = nullptr,
                                    .ioctl = nullptr,
                                    .popen = os::host::popen,
                                    .pclose = os::host::pclose,
                                    .system = os::host::system,
                                    .stat = os::host::stat,
                                    .gettimeofday = os::host::gettimeofday,
                                    .usleep = os::host::usleep,
                                    .read = os::host::read,
                                    .write = os::host::write,
                                    .nanosleep = os::host::nanosleep,
                                    .sync = os::host::sync,
                                    .iopl = nullptr,
                                    .port_in = nullptr,
                                    .port_out = nullptr,
                                    .smbus_read_byte = os::host::smbus_read_byte,
                                    .smbus_write_byte = os::host::smbus_write_byte,
                                    .smbus_write_byte_data = os::host::smbus_write_byte_data,
                                    .smbus_write_word_data = os::host::smbus_write_word_data,
                                };
    ops.open = seam::open;
    ops.close = seam::close;
    ops.ioctl = seam::ioctl;
    ops.iopl = seam::iopl;
    ops.port_in = seam::port_in;
    ops.port_out = seam::port_out;
    return ops;
}

} // namespace slotio::trace
