/*
 * Wraps device calls so that slot, I2C adapter and spidev descriptors, privilege requests, port
 * accesses and SMBus transfers on a known adapter each print one line before the result goes back
 * to the caller. The calls go on to the inner table, or to the host's own calls when there is
 * none. open records each traced descriptor in one of three maps keyed by descriptor number.
 * ioctl, close and the SMBus calls look a descriptor up in those maps to choose the line's form.
 * traced() sets the shared inner table and output stream and clears the maps.
 */
#include "trace/trace_seam.h"

#include "os/linux.h"
#include "trace/request_names.h"

#include "slotio.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <linux/i2c-dev.h>
#include <linux/spi/spidev.h>
#include <span>
#include <string>
#include <string_view>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace slotio::trace {
namespace {

// The table each seam call passes on to, set by traced().
const os::Ops *inner = nullptr; // nullptr: the machine's own calls
std::FILE *out = nullptr;       // nullptr: standard error

// The slot of each open slot descriptor. Never destroyed: a program may
// close slots from its own exit handlers.
std::unordered_map<int, int> &slot_of_fd = *new std::unordered_map<int, int>;
// The path of each open spidev descriptor ("/dev/spidev0.0").
std::unordered_map<int, std::string> &spi_of_fd = *new std::unordered_map<int, std::string>;

// 11 is the length of "/dev/spidev", so any path with that prefix counts, whatever follows it.
bool is_spidev(const char *path) { return std::strncmp(path, "/dev/spidev", 11) == 0; }

// Each open I2C adapter descriptor: its adapter and the slave selected.
struct Adapter {
    int number;
    // The address from the last successful I2C_SLAVE request, 0 until then; smbus() prints it with
    // each transfer.
    unsigned long slave;
};
std::unordered_map<int, Adapter> &adapter_of_fd = *new std::unordered_map<int, Adapter>;

// One trace line; errno is left as the traced call set it.
void print(const std::string &line)
{
    // fprintf may change errno, and callers read errno after the traced call returns, so it is
    // restored below.
    const int saved = errno;
    std::FILE *to = out ? out : stderr;
    std::fprintf(to, "pid %d: %s\n", static_cast<int>(::getpid()), line.c_str());
    // Flushed at once, so each line is written out before the traced call returns.
    std::fflush(to);
    errno = saved;
}

// A spidev setting request or message, and its line.
int spi_ioctl(const std::string &path, int fd, unsigned long code, void *arg,
              int (*call)(int, unsigned long, void *))
{
    // Drops the five characters "/dev/", so "/dev/spidev0.0" gives "spidev0.0"; this relies on
    // is_spidev having matched the prefix.
    const std::string device = path.substr(5);
    size_t size = 0;
    // Setting requests set `size` to their argument's width, which the copies below use.
    if (spi_setting_name(code, &size)) {
        uint32_t value = 0;
        // A write setting's value is read before the call and a read setting's only after a
        // success, so the line shows what the driver got or gave; a failed read prints 0.
        const bool write = _IOC_DIR(code) == _IOC_WRITE;
        if (arg && write)
            std::memcpy(&value, arg, size);
        const int rc = call(fd, code, arg);
        const int error = rc < 0 ? errno : 0;
        if (arg && !write && rc >= 0)
            std::memcpy(&value, arg, size);
        print(describe_spi_setting(device, code, value, error));
        return rc;
    }
    // Requests that are neither settings nor messages (n <= 0), and messages with a null argument,
    // pass through and print nothing.
    const int n = spi_message_transfers(code);
    const int rc = call(fd, code, arg);
    if (n <= 0 || !arg)
        return rc;
    const int error = rc < 0 ? errno : 0;
    const auto *records = static_cast<const spi_ioc_transfer *>(arg);
    std::vector<SpiTransferView> views;
    for (int i = 0; i < n; ++i) {
        const spi_ioc_transfer &t = records[i];
        views.push_back({t.len, reinterpret_cast<const uint8_t *>(t.tx_buf),
                         reinterpret_cast<const uint8_t *>(t.rx_buf), t.delay_usecs, t.speed_hz,
                         t.bits_per_word, t.cs_change});
    }
    print(describe_spi_message(device, views, rc, error));
    return rc;
}

} // namespace

namespace seam {

int open(const char *path, int flags)
{
    // The open is made before the path is classified, so a failed open's errno is the one printed.
    const int fd = inner ? inner->open(path, flags) : os::host::open(path, flags);
    // The checks run in a fixed order: I2C adapter, then spidev, then slot path. Any other path is
    // opened without a line.
    if (const int adapter = slotio::trace::i2c_adapter_of_path(path); adapter >= 0) {
        // A failed open is printed but not recorded, so its descriptor number gets no later lines.
        if (fd >= 0)
            adapter_of_fd[fd] = {adapter, 0};
        print(describe_i2c_open(adapter, flags, fd < 0 ? errno : 0));
        return fd;
    }
    if (is_spidev(path)) {
        if (fd >= 0)
            spi_of_fd[fd] = path;
        print(describe_device_open(path, flags, fd < 0 ? errno : 0));
        return fd;
    }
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
    // All three maps are checked, each with its own line, and the entries go before the inner
    // close, whatever that close returns.
    if (const auto it = slot_of_fd.find(fd); it != slot_of_fd.end()) {
        print(describe_close(it->second));
        slot_of_fd.erase(it);
    }
    if (const auto it = adapter_of_fd.find(fd); it != adapter_of_fd.end()) {
        print(describe_i2c_close(it->second.number));
        adapter_of_fd.erase(it);
    }
    if (const auto it = spi_of_fd.find(fd); it != spi_of_fd.end()) {
        print("close " + it->second);
        spi_of_fd.erase(it);
    }
    return inner ? inner->close(fd) : os::host::close(fd);
}

int ioctl(int fd, unsigned long code, void *arg)
{
    if (const auto a = adapter_of_fd.find(fd); a != adapter_of_fd.end()) {
        const int rc = inner ? inner->ioctl(fd, code, arg) : os::host::ioctl(fd, code, arg);
        // I2C_SLAVE passes the address itself as the argument, so the pointer's bits are the
        // value; for I2C_FUNCS it is a pointer.
        const auto value = reinterpret_cast<uintptr_t>(arg);
        unsigned long answer = 0;
        // The I2C_FUNCS answer is read back only after a success, since the argument holds nothing
        // useful otherwise.
        if (rc == 0 && code == I2C_FUNCS && arg)
            std::memcpy(&answer, arg, sizeof answer);
        if (rc == 0 && code == I2C_SLAVE)
            a->second.slave = value;
        print(describe_i2c_ioctl(a->second.number, code, value, answer, rc == 0 ? 0 : errno));
        return rc;
    }
    const auto it = slot_of_fd.find(fd);
    // spidev descriptors are matched before slot ones; the slot lookup above is only used once
    // this one misses.
    if (const auto spi = spi_of_fd.find(fd); spi != spi_of_fd.end())
        return spi_ioctl(spi->second, fd, code, arg, inner ? inner->ioctl : os::host::ioctl);
    if (it == slot_of_fd.end())
        return inner ? inner->ioctl(fd, code, arg) : os::host::ioctl(fd, code, arg);
    // The first eight words are kept from before the call, so the line can show the argument
    // before and after.
    uint32_t before[8] = {};
    if (arg)
        std::memcpy(before, arg, sizeof before);
    const int rc = inner ? inner->ioctl(fd, code, arg) : os::host::ioctl(fd, code, arg);
    // SLOT_GET_STATUS's argument is 38 words and the other slot requests' is 8. A null argument
    // gives an empty span, so nothing is read through it.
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
    // A read prints after the inner call, with the value it got; port_out prints before its write.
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

// An SMBus transfer, traced when its descriptor is an adapter's.
int smbus(int fd, Smbus kind, uint8_t command, uint16_t data, int rc)
{
    // rc comes from the inner call, already made by the caller. Only descriptors opened through
    // the seam as adapters print a line, and errno is still the inner call's here.
    if (const auto a = adapter_of_fd.find(fd); a != adapter_of_fd.end())
        print(describe_smbus(a->second.number, static_cast<int>(a->second.slave), kind, command,
                             data, rc, rc < 0 ? errno : 0));
    return rc;
}

int smbus_read_byte(int fd)
{
    // The inner call is evaluated as an argument, so the transfer happens before smbus() prints
    // it.
    return smbus(fd, Smbus::read_byte, 0, 0,
                 inner ? inner->smbus_read_byte(fd) : os::host::smbus_read_byte(fd));
}
int smbus_write_byte(int fd, uint8_t value)
{
    return smbus(fd, Smbus::write_byte, value, 0,
                 inner ? inner->smbus_write_byte(fd, value)
                       : os::host::smbus_write_byte(fd, value));
}
int smbus_write_byte_data(int fd, uint8_t command, uint8_t value)
{
    return smbus(fd, Smbus::write_byte_data, command, value,
                 inner ? inner->smbus_write_byte_data(fd, command, value)
                       : os::host::smbus_write_byte_data(fd, command, value));
}
int smbus_write_word_data(int fd, uint8_t command, uint16_t value)
{
    return smbus(fd, Smbus::write_word_data, command, value,
                 inner ? inner->smbus_write_word_data(fd, command, value)
                       : os::host::smbus_write_word_data(fd, command, value));
}

} // namespace seam

// Clearing the maps forgets descriptors opened before this call, so their later ioctls and closes
// print nothing.
os::Ops traced(const os::Ops *inner_table, std::FILE *to)
{
    inner = inner_table;
    out = to;
    slot_of_fd.clear();
    adapter_of_fd.clear();
    spi_of_fd.clear();
    // With no inner table, host calls fill every entry the seam does not wrap. The wrapped ones
    // start null and are overwritten just below.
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
    ops.smbus_read_byte = seam::smbus_read_byte;
    ops.smbus_write_byte = seam::smbus_write_byte;
    ops.smbus_write_byte_data = seam::smbus_write_byte_data;
    ops.smbus_write_word_data = seam::smbus_write_word_data;
    return ops;
}

} // namespace slotio::trace
