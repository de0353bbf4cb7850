// Backend of libslotio_sim.a: forwards slot devices to a running pacsim over
// its Unix socket and runs shell commands and file tests against pacsim's
// simulated root. With no pacsim to reach, every slot device is missing, the
// controller's files do not exist and its shell commands print nothing, and
// the program is told once on standard error where it looked for pacsim.
//
// The board's x86 ports and the Linux watchdog device "/dev/watchdog" are
// pacsim's too: the I/O privilege level is this process's, granted by
// pacsim, and /dev/watchdog is a descriptor like a slot device's. With no
// pacsim, iopl is refused (EPERM), so that the library touches no port; a
// port read then gives 0xFF, as a bus where nothing answers, and a write goes
// nowhere. "/proc/uptime" is brought up to date by pacsim before it is opened.
//
// Each open device is a connection to pacsim of its own (channel.h): a forked
// child inherits it and uses it, and pacsim lets the device go when the last
// descriptor of it is closed. Requests travel on the channel of the calling
// thread or signal handler, naming the device by its handle.
//
// A pacsim that stops answering (no reply within the time-out) is never asked
// again. One that closes the connection (it stopped, or was stopped) takes
// the devices opened in it along: their requests fail at once from then on,
// and a pacsim started again serves only what is opened anew. The program is
// told once, on standard error, why.
#include "os/os.h"
#include "sim/client/channel.h"
#include "sim/client/descriptors.h"
#include "sim/common/paths.h"
#include "sim/common/protocol.h"
#include "sim/common/spidev_settings.h"
#include "trace/request_names.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/spi/spidev.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "slotio.h"

namespace {

using pacsim::client::Device;
using pacsim::client::device_of;
using pacsim::client::i2c_device;
using pacsim::client::spi_device;
using pacsim::client::transact;
using pacsim::client::watchdog_device;
using pacsim::wire::Message;

constexpr const char *watchdog_path = "/dev/watchdog";

// A request to an open device's instance in pacsim: false with errno set
// when pacsim is gone (EIO) or refused it (its errno).
bool ask_device(Message &m, size_t size, uint32_t instance)
{
    if (!transact(m, size, instance)) {
        errno = EIO;
        return false;
    }
    if (m.error != 0) {
        errno = m.error;
        return false;
    }
    return true;
}

// Streams handed out by popen while no simulator runs.
std::array<std::atomic<FILE *>, 8> empty_streams{}; // empty streams ("/dev/null")

// A request of the header alone; its result, or EIO when pacsim is gone.
int ask(uint32_t op, uint32_t code = 0, int32_t slot = 0)
{
    Message m{};
    m.op = op;
    m.code = code;
    m.slot = slot;
    m.pid = static_cast<int32_t>(::getpid());
    return transact(m, pacsim::wire::header_size) ? m.error : EIO;
}

// Opens a device in pacsim with the open request `m` of `size` bytes: the
// device's descriptor, or -1 with errno set.
int open_device(int kind, Message &m, size_t size)
{
    uint32_t handle = 0, instance = 0;
    const int fd = pacsim::client::open_device(m, size, handle, instance);
    if (fd < 0)
        return -1;
    if (!pacsim::client::remember(fd, {kind, handle, instance})) {
        ::close(fd);
        errno = EMFILE;
        return -1;
    }
    return fd;
}

// The request that opens "/dev/spidevB.C" in pacsim; its size.
size_t spi_open_request(Message &m, const char *path, int flags)
{
    m.op = pacsim::wire::op_spi_open;
    m.flags = static_cast<uint32_t>(flags);
    const size_t n = std::min(std::strlen(path), sizeof m.text - 1);
    std::memcpy(m.text, path, n);
    m.text[n] = '\0';
    return pacsim::wire::header_size + n + 1;
}

int sim_open(const char *path, int flags)
{
    Message m{};
    if (const int slot = slotio::os::slot_of_path(path); slot >= 0) {
        m.op = pacsim::wire::op_open;
        m.slot = slot;
        m.flags = static_cast<uint32_t>(flags);
        return open_device(slot, m, pacsim::wire::header_size);
    }
    if (std::strcmp(path, watchdog_path) == 0) {
        m.op = pacsim::wire::op_watchdog_open;
        m.flags = static_cast<uint32_t>(flags);
        return open_device(watchdog_device, m, pacsim::wire::header_size);
    }
    if (const int adapter = slotio::trace::i2c_adapter_of_path(path); adapter >= 0) {
        m.op = pacsim::wire::op_i2c_open;
        m.slot = adapter;
        m.flags = static_cast<uint32_t>(flags);
        return open_device(i2c_device, m, pacsim::wire::header_size);
    }
    if (std::strncmp(path, "/dev/spidev", 11) == 0)
        return open_device(spi_device, m, spi_open_request(m, path, flags));
    if (!pacsim::client::reachable()) {
        errno = ENOENT;
        return -1;
    }
    if (std::strcmp(path, "/proc/uptime") == 0)
        ask(pacsim::wire::op_uptime);
    return ::open(pacsim::map_path(pacsim::client::root(), path).c_str(), flags | O_CLOEXEC, 0644);
}

// The op that closes a device of each kind.
uint32_t close_op(int kind)
{
    switch (kind) {
    case watchdog_device: return pacsim::wire::op_watchdog_close;
    case i2c_device: return pacsim::wire::op_i2c_close;
    case spi_device: return pacsim::wire::op_spi_close;
    default: return pacsim::wire::op_close;
    }
}

// The descriptor goes first, then pacsim hears of it: when it was the last
// descriptor of the device (no forked child holds a copy), pacsim lets the
// device go now, before this returns, as the kernel's release does.
int sim_close(int fd)
{
    const Device *d = device_of(fd);
    if (!d)
        return ::close(fd);
    const Device device = *d;
    pacsim::client::forget(fd);
    const int rc = ::close(fd);
    const int err = errno;
    Message m{};
    m.op = close_op(device.kind);
    m.slot = device.kind >= 0 ? device.kind : 0;
    m.handle = static_cast<int32_t>(device.handle);
    transact(m, pacsim::wire::header_size, device.instance);
    errno = err;
    return rc;
}

// WDIOC_SETTIMEOUT, WDIOC_GETTIMEOUT and WDIOC_KEEPALIVE pass one int (or
// none); pacsim's watchdog answers them.
int watchdog_ioctl(const Device &d, unsigned long code, void *arg)
{
    Message m{};
    m.op = pacsim::wire::op_watchdog_ioctl;
    m.code = static_cast<uint32_t>(code);
    m.slot = arg ? 1 : 0;
    m.handle = static_cast<int32_t>(d.handle);
    if (arg)
        std::memcpy(m.words, arg, sizeof(int));
    if (!ask_device(m, pacsim::wire::header_size + sizeof(uint32_t), d.instance))
        return -1;
    if (arg)
        std::memcpy(arg, m.words, sizeof(int));
    return 0;
}

// i2c-dev's requests: I2C_SLAVE passes the address itself, I2C_FUNCS a
// pointer to the unsigned long it answers in; pacsim answers the rest too.
int i2c_ioctl(const Device &d, unsigned long code, void *arg)
{
    if (code == I2C_FUNCS && !arg) {
        errno = EFAULT;
        return -1;
    }
    Message m{};
    m.op = pacsim::wire::op_i2c_ioctl;
    m.code = static_cast<uint32_t>(code);
    m.handle = static_cast<int32_t>(d.handle);
    const uint64_t value = reinterpret_cast<uintptr_t>(arg);
    m.words[0] = static_cast<uint32_t>(value);
    m.words[1] = static_cast<uint32_t>(value >> 32);
    if (!ask_device(m, pacsim::wire::header_size + 2 * sizeof(uint32_t), d.instance))
        return -1;
    if (code == I2C_FUNCS) {
        const unsigned long funcs = uint64_t{m.words[0]} | uint64_t{m.words[1]} << 32;
        std::memcpy(arg, &funcs, sizeof funcs);
    }
    return 0;
}

int spi_setting(const Device &d, unsigned long code, void *arg, size_t size)
{
    if (!arg) {
        errno = EFAULT;
        return -1;
    }
    Message m{};
    m.op = pacsim::wire::op_spi_setting;
    m.code = static_cast<uint32_t>(code);
    m.handle = static_cast<int32_t>(d.handle);
    if (_IOC_DIR(code) == _IOC_WRITE)
        std::memcpy(m.words, arg, size);
    if (!ask_device(m, pacsim::wire::header_size + sizeof(uint32_t), d.instance))
        return -1;
    if (_IOC_DIR(code) == _IOC_READ)
        std::memcpy(arg, m.words, size);
    return 0;
}

// One SPI_IOC_MESSAGE: the records and the bytes of every transmit buffer
// go to pacsim in one frame; the bytes received come back into each
// receive buffer.
int spi_message(const Device &d, unsigned long code, void *arg)
{
    if (_IOC_TYPE(code) != SPI_IOC_MAGIC || _IOC_NR(code) != _IOC_NR(SPI_IOC_MESSAGE(0)) ||
        _IOC_DIR(code) != _IOC_WRITE) {
        errno = ENOTTY;
        return -1;
    }
    if (_IOC_SIZE(code) % sizeof(spi_ioc_transfer) != 0) {
        errno = EINVAL;
        return -1;
    }
    const size_t n = _IOC_SIZE(code) / sizeof(spi_ioc_transfer);
    if (n == 0)
        return 0;
    if (!arg) {
        errno = EFAULT;
        return -1;
    }
    const auto *records = static_cast<const spi_ioc_transfer *>(arg);
    uint64_t tx_bytes = 0, rx_bytes = 0;
    for (size_t i = 0; i < n; ++i) {
        tx_bytes += records[i].tx_buf ? records[i].len : 0;
        rx_bytes += records[i].rx_buf ? records[i].len : 0;
    }
    // Too much for any driver buffer pacsim has: the records go alone and
    // the driver refuses them for their size.
    const bool with_data = tx_bytes <= pacsim::wire::spi_max_data;
    // Buffers of this call's own: a signal handler's message may come
    // between this one's request and its reply.
    std::vector<uint8_t> frame(pacsim::wire::header_size, 0);
    Message head{};
    head.op = pacsim::wire::op_spi_message;
    head.slot = static_cast<int32_t>(n);
    head.code = static_cast<uint32_t>(code);
    head.handle = static_cast<int32_t>(d.handle);
    std::memcpy(frame.data(), &head, pacsim::wire::header_size);
    for (size_t i = 0; i < n; ++i) {
        spi_ioc_transfer t = records[i];
        t.tx_buf = t.tx_buf ? 1 : 0;
        t.rx_buf = t.rx_buf ? 1 : 0;
        const auto *p = reinterpret_cast<const uint8_t *>(&t);
        frame.insert(frame.end(), p, p + sizeof t);
    }
    for (size_t i = 0; with_data && i < n; ++i) {
        const auto *p = reinterpret_cast<const uint8_t *>(records[i].tx_buf);
        if (p)
            frame.insert(frame.end(), p, p + records[i].len);
    }
    std::vector<uint8_t> reply(pacsim::wire::spi_reply_max);
    size_t got = 0;
    if (!pacsim::client::exchange(frame.data(), frame.size(), reply.data(), reply.size(), got,
                                  d.instance)) {
        errno = EIO;
        return -1;
    }
    Message answer;
    std::memcpy(&answer, reply.data(), pacsim::wire::header_size);
    if (answer.error != 0) {
        errno = answer.error;
        return -1;
    }
    const size_t carried = got - pacsim::wire::header_size;
    if (carried != rx_bytes) {
        errno = EIO;
        return -1;
    }
    size_t at = pacsim::wire::header_size;
    for (size_t i = 0; i < n; ++i) {
        if (!records[i].rx_buf || !records[i].len)
            continue;
        std::memcpy(reinterpret_cast<void *>(records[i].rx_buf), reply.data() + at, records[i].len);
        at += records[i].len;
    }
    return static_cast<int>(answer.code);
}

// The application opens its spidev device itself, with its own open(), so
// the seam never sees that open. Under pacsim it opens the device's file in
// the simulated root ("$PACSIM_ROOT/dev/spidev0.0"); a descriptor on such a
// file is that device. One pacsim handle per device serves every descriptor
// the program opens on it (spidev keeps its settings per device, not per
// open file), so opening and closing it again and again costs pacsim nothing.
// The table is filled without locks: a thread or a signal handler may look
// at it while another fills an entry.
struct OwnSpidev {
    std::atomic<int> state{0}; // 0 free, 1 being filled, 2 ready
    char device[48] = {};      // "/dev/spidevB.C"
    Device dev;
};
std::array<OwnSpidev, 16> own_spidevs;

// The device path ("/dev/spidev0.0") of descriptor `fd` when it is a spidev
// file in pacsim's root: true.
bool spidev_file(int fd, char (&device)[48])
{
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link, target, sizeof target);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof target)
        return false;
    char real[PATH_MAX];
    if (!::realpath(pacsim::client::root(), real))
        return false;
    const std::string root_dev = std::string(real) + "/dev/";
    const std::string_view file(target, static_cast<size_t>(n));
    if (!file.starts_with(root_dev) || !file.substr(root_dev.size()).starts_with("spidev"))
        return false;
    const std::string_view name = file.substr(root_dev.size());
    if (name.size() + 5 >= sizeof device)
        return false;
    std::snprintf(device, sizeof device, "/dev/%.*s", static_cast<int>(name.size()), name.data());
    return true;
}

const Device *own_spidev(int fd)
{
    if (!pacsim::client::reachable())
        return nullptr;
    char device[48];
    if (!spidev_file(fd, device))
        return nullptr;
    const uint32_t instance = pacsim::client::instance();
    for (const OwnSpidev &o : own_spidevs)
        if (o.state.load(std::memory_order_acquire) == 2 && o.dev.instance == instance &&
            std::strcmp(o.device, device) == 0)
            return &o.dev;
    for (OwnSpidev &o : own_spidevs) {
        int free = 0;
        if (!o.state.compare_exchange_strong(free, 1))
            continue;
        Message m{};
        const size_t size = spi_open_request(m, device, O_RDWR);
        uint32_t handle = 0, opened_in = 0;
        // The connection stays open as long as the process: it holds the device.
        if (pacsim::client::open_device(m, size, handle, opened_in) < 0) {
            o.state = 0;
            return nullptr;
        }
        std::memcpy(o.device, device, sizeof device);
        o.dev = {spi_device, handle, opened_in};
        o.state.store(2, std::memory_order_release);
        return &o.dev;
    }
    return nullptr;
}

int sim_ioctl(int fd, unsigned long code, void *arg)
{
    const Device *d = device_of(fd);
    if (!d)
        d = own_spidev(fd);
    if (!d)
        return ::ioctl(fd, code, arg);
    if (d->kind == watchdog_device)
        return watchdog_ioctl(*d, code, arg);
    if (d->kind == i2c_device)
        return i2c_ioctl(*d, code, arg);
    if (d->kind == spi_device) {
        if (const size_t size = pacsim::spidev_setting_size(code))
            return spi_setting(*d, code, arg, size);
        return spi_message(*d, code, arg);
    }
    // The slot driver knows its own requests only: any other is refused
    // before its argument is read, whatever size that argument has.
    if (!slotio::trace::request_info(static_cast<uint32_t>(code))) {
        errno = ENOTTY;
        return -1;
    }
    if (!arg) {
        errno = EFAULT;
        return -1;
    }
    const size_t nwords = code == SLOT_GET_STATUS ? 38 : 8;
    Message m;
    m.op = pacsim::wire::op_request;
    m.slot = d->kind;
    m.code = static_cast<uint32_t>(code);
    m.handle = static_cast<int32_t>(d->handle);
    std::memcpy(m.words, arg, nwords * sizeof(uint32_t));
    if (!ask_device(m, pacsim::wire::header_size + nwords * sizeof(uint32_t), d->instance))
        return -1;
    std::memcpy(arg, m.words, nwords * sizeof(uint32_t));
    return 0;
}

FILE *sim_popen(const char *command, const char *mode)
{
    if (pacsim::client::reachable())
        return ::popen(pacsim::map_command(pacsim::client::root(), command).c_str(), mode);
    // No controller: the command finds nothing to print.
    for (std::atomic<FILE *> &slot : empty_streams) {
        FILE *stream = std::fopen("/dev/null", "re");
        FILE *free = nullptr;
        if (stream && slot.compare_exchange_strong(free, stream))
            return stream;
        if (stream)
            std::fclose(stream);
    }
    return nullptr;
}

int sim_pclose(FILE *stream)
{
    for (std::atomic<FILE *> &slot : empty_streams) {
        FILE *mine = stream;
        if (stream && slot.compare_exchange_strong(mine, nullptr)) {
            std::fclose(stream);
            return 1 << 8;
        }
    }
    return ::pclose(stream);
}

int sim_system(const char *command)
{
    if (pacsim::client::reachable())
        return std::system(pacsim::map_command(pacsim::client::root(), command).c_str());
    return 1 << 8; // the command fails: nothing it looks for is there
}

int sim_stat(const char *path, struct stat *st)
{
    if (!pacsim::client::reachable()) {
        errno = ENOENT;
        return -1;
    }
    return ::stat(pacsim::map_path(pacsim::client::root(), path).c_str(), st);
}

// Time is the host's own under pacsim: the models run on real time too.
int sim_gettimeofday(struct timeval *tv) { return ::gettimeofday(tv, nullptr); }
// The program's own time in nanoseconds: the waits it asked for and a fixed
// time per port access, sent with each port access (see protocol.h).
std::atomic<uint64_t> own_time_ns{0};

int sim_usleep(unsigned int microseconds)
{
    own_time_ns += uint64_t{microseconds} * 1000;
    return ::usleep(microseconds);
}
// Serial ports are real pseudo-terminals that pacsim owns. The descriptors of
// slot devices and /dev/watchdog stand for pacsim's devices: nothing is read
// from them (as from the drivers, which have no read), and only the watchdog
// takes writes.
long sim_read(int fd, void *buffer, unsigned long size)
{
    if (device_of(fd)) {
        errno = EINVAL;
        return -1;
    }
    return ::read(fd, buffer, size);
}

long sim_write(int fd, const void *buffer, unsigned long size)
{
    const Device *d = device_of(fd);
    if (!d)
        return ::write(fd, buffer, size);
    if (d->kind != watchdog_device) {
        errno = EINVAL;
        return -1;
    }
    Message m{};
    m.op = pacsim::wire::op_watchdog_write;
    const size_t n = std::min<size_t>(size, sizeof m.text);
    m.slot = static_cast<int32_t>(n);
    m.handle = static_cast<int32_t>(d->handle);
    if (n)
        std::memcpy(m.text, buffer, n);
    if (!ask_device(m, pacsim::wire::header_size + n, d->instance))
        return -1;
    return static_cast<long>(m.code);
}
int sim_nanosleep(const struct timespec *request, struct timespec *remain)
{
    if (request && request->tv_sec >= 0 && request->tv_nsec >= 0 && request->tv_nsec <= 999999999)
        own_time_ns += static_cast<uint64_t>(request->tv_sec) * 1000000000u +
                       static_cast<uint64_t>(request->tv_nsec);
    return ::nanosleep(request, remain);
}

// Advances the program's own time by one port access and stores it in two
// words from `words`.
void stamp_port_access(uint32_t *words)
{
    const uint64_t us = (own_time_ns += pacsim::wire::port_access_us * 1000) / 1000;
    words[0] = static_cast<uint32_t>(us);
    words[1] = static_cast<uint32_t>(us >> 32);
}
void sim_sync() {} // the simulated controller's files need no flush

// The privilege and every port access are pacsim's to grant and to trace.
int sim_iopl(int level)
{
    const int err = ask(pacsim::wire::op_iopl, static_cast<uint32_t>(level));
    if (err == 0) {
        pacsim::client::set_io_level(level, pacsim::client::instance());
        return 0;
    }
    errno = err == EIO ? EPERM : err;
    return -1;
}

unsigned char sim_port_in(unsigned short port)
{
    Message m{};
    m.op = pacsim::wire::op_port_in;
    m.code = port;
    m.pid = static_cast<int32_t>(::getpid());
    stamp_port_access(&m.words[0]);
    if (!transact(m, pacsim::wire::header_size + 2 * sizeof(uint32_t)) || m.error != 0)
        return 0xFF;
    return static_cast<unsigned char>(m.code);
}

void sim_port_out(unsigned char value, unsigned short port)
{
    Message m{};
    m.op = pacsim::wire::op_port_out;
    m.code = port;
    m.pid = static_cast<int32_t>(::getpid());
    m.words[0] = value;
    stamp_port_access(&m.words[1]);
    transact(m, pacsim::wire::header_size + 3 * sizeof(uint32_t));
}

// One SMBus transfer on an adapter's descriptor: EBADF on a descriptor not
// open, ENOTTY on one that is no adapter, EIO when pacsim is gone.
int smbus(int fd, slotio::trace::Smbus kind, uint8_t command, uint16_t data)
{
    const Device *d = device_of(fd);
    if (!d || d->kind != i2c_device) {
        errno = !d && ::fcntl(fd, F_GETFD) < 0 ? EBADF : ENOTTY;
        return -1;
    }
    Message m{};
    m.op = pacsim::wire::op_i2c_smbus;
    m.code = static_cast<uint32_t>(kind);
    m.handle = static_cast<int32_t>(d->handle);
    m.words[0] = command;
    m.words[1] = data;
    if (!ask_device(m, pacsim::wire::header_size + 2 * sizeof(uint32_t), d->instance))
        return -1;
    return kind == slotio::trace::Smbus::read_byte ? static_cast<int>(m.code & 0xFF) : 0;
}
int sim_smbus_read_byte(int fd) { return smbus(fd, slotio::trace::Smbus::read_byte, 0, 0); }
int sim_smbus_write_byte(int fd, uint8_t value)
{
    return smbus(fd, slotio::trace::Smbus::write_byte, value, 0);
}
int sim_smbus_write_byte_data(int fd, uint8_t command, uint8_t value)
{
    return smbus(fd, slotio::trace::Smbus::write_byte_data, command, value);
}
int sim_smbus_write_word_data(int fd, uint8_t command, uint16_t value)
{
    return smbus(fd, slotio::trace::Smbus::write_word_data, command, value);
}

} // namespace

namespace slotio::os {

const Ops default_ops = {
    .open = sim_open,
    .close = sim_close,
    .ioctl = sim_ioctl,
    .popen = sim_popen,
    .pclose = sim_pclose,
    .system = sim_system,
    .stat = sim_stat,
    .gettimeofday = sim_gettimeofday,
    .usleep = sim_usleep,
    .read = sim_read,
    .write = sim_write,
    .nanosleep = sim_nanosleep,
    .sync = sim_sync,
    .iopl = sim_iopl,
    .port_in = sim_port_in,
    .port_out = sim_port_out,
    .smbus_read_byte = sim_smbus_read_byte,
    .smbus_write_byte = sim_smbus_write_byte,
    .smbus_write_byte_data = sim_smbus_write_byte_data,
    .smbus_write_word_data = sim_smbus_write_word_data,
};

} // namespace slotio::os
