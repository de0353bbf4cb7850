// Backend of libslotio_sim.a: forwards slot devices to a running pacsim over
// its Unix socket and runs shell commands and file tests against pacsim's
// simulated root. With no pacsim to reach, every slot device is missing, the
// controller's files do not exist and its shell commands print nothing.
//
// The board's x86 ports and the Linux watchdog device "/dev/watchdog" are
// pacsim's too: the I/O privilege level is held by this process's
// connection, and /dev/watchdog is a descriptor like a slot device's. With no
// pacsim, iopl is refused (EPERM), so that the library touches no port; a
// port read then gives 0xFF, as a bus where nothing answers, and a write goes
// nowhere. "/proc/uptime" is brought up to date by pacsim before it is opened.
//
// A pacsim that stops answering (no reply within the time-out) or closes the
// connection takes the open slot devices with it: their requests fail from
// then on, and the program is told once, on standard error, why.
#include "os/os.h"
#include "sim/common/connect.h"
#include "sim/common/paths.h"
#include "sim/common/protocol.h"
#include "sim/common/spidev_settings.h"
#include "trace/request_names.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/spi/spidev.h>
#include <map>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "slotio.h"

namespace {

using pacsim::wire::Message;

struct Connection {
    int sock = -1;
    std::string root;
    unsigned generation = 0; // counts connections: handles belong to one
    bool stalled = false;    // pacsim stopped answering: never ask again
    bool told = false;       // the program has been told that pacsim went
    bool told_path = false;  // ... or that its socket path cannot be used
};
Connection conn;

// Descriptors handed out for open slot devices (duplicates of the socket),
// as many as the process may have, by descriptor.
struct SlotHandle {
    int slot = -1;       // watchdog_slot, i2c_slot (an I2C adapter) or spi_slot (spidev)
    uint32_t handle = 0; // pacsim's name for the open device
    unsigned generation = 0;
};
constexpr int watchdog_slot = -1;
constexpr int i2c_slot = -2;
constexpr int spi_slot = -3;
constexpr const char *watchdog_path = "/dev/watchdog";

// Never destroyed: a program may close slots from its own exit handlers.
std::unordered_map<int, SlotHandle> &handles = *new std::unordered_map<int, SlotHandle>;

// Streams handed out by popen while no simulator runs.
std::array<FILE *, 8> empty_streams{}; // empty streams ("/dev/null")

void disconnect()
{
    if (conn.sock >= 0)
        ::close(conn.sock);
    conn.sock = -1;
    conn.root.clear();
}

// The connection is lost: `why` goes to standard error the first time.
void lose_connection(const char *why)
{
    disconnect();
    if (conn.told)
        return;
    conn.told = true;
    std::fprintf(stderr, "slotio: %s; slot devices fail from now on\n", why);
    std::fflush(stderr);
}

bool send_all(const void *m, size_t size)
{
    for (;;) {
        const ssize_t n = ::send(conn.sock, m, size, MSG_NOSIGNAL);
        if (n == static_cast<ssize_t>(size))
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

enum class Received { ok, timed_out, closed };

Received receive(void *m, size_t capacity, size_t &size)
{
    for (;;) {
        const ssize_t n = ::recv(conn.sock, m, capacity, 0);
        if (n >= static_cast<ssize_t>(pacsim::wire::header_size)) {
            size = static_cast<size_t>(n);
            return Received::ok;
        }
        if (n < 0 && errno == EINTR)
            continue; // a signal (the tools count SIGALRM) never fails a request
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Received::timed_out
                                                                  : Received::closed;
    }
}

// One exchange of `size` bytes from `request` for a reply of at most
// `capacity` bytes into `reply` (`got` of them came); on a broken connection
// the simulator counts as gone.
bool exchange(const void *request, size_t size, void *reply, size_t capacity, size_t &got)
{
    const int saved = errno;
    got = 0;
    bool ok = false;
    if (conn.sock < 0) {
        // gone already
    } else if (!send_all(request, size)) {
        lose_connection("pacsim closed the connection");
    } else if (const Received r = receive(reply, capacity, got); r == Received::timed_out) {
        conn.stalled = true;
        lose_connection("pacsim stopped answering (no reply within 10 s)");
    } else if (r == Received::closed) {
        lose_connection("pacsim closed the connection");
    } else {
        ok = true;
    }
    errno = saved;
    return ok;
}

bool transact(Message &m, size_t size)
{
    size_t got = 0;
    return exchange(&m, size, &m, sizeof m, got);
}

bool connected()
{
    if (conn.sock >= 0)
        return true;
    if (conn.stalled)
        return false; // asking again would only wait again
    const int saved = errno;
    const std::string path = pacsim::wire::socket_path();
    if (const std::string problem = pacsim::wire::socket_path_problem(path); !problem.empty()) {
        // Said once: no pacsim can be reached there, so every device is missing.
        if (!conn.told_path) {
            conn.told_path = true;
            std::fprintf(stderr, "slotio: %s: %s\n", pacsim::wire::socket_env, problem.c_str());
            std::fflush(stderr);
        }
        errno = saved;
        return false;
    }
    conn.sock = pacsim::wire::connect_socket(path, pacsim::wire::reply_timeout_ms);
    if (conn.sock < 0) {
        const bool queue_full = errno == EAGAIN;
        disconnect();
        if (queue_full) {
            conn.stalled = true;
            lose_connection("pacsim stopped answering (no room for a connection within 10 s)");
        }
        errno = saved;
        return false;
    }
    ++conn.generation;
    Message m{};
    m.op = pacsim::wire::op_hello;
    m.result = static_cast<int32_t>(::getpid());
    if (!transact(m, pacsim::wire::header_size))
        return false;
    m.text[sizeof m.text - 1] = '\0';
    conn.root = m.text;
    errno = saved;
    return true;
}

SlotHandle *handle_of(int fd)
{
    const auto it = handles.find(fd);
    return it == handles.end() ? nullptr : &it->second;
}

// A request of the header alone; its result, or EIO when pacsim is gone.
int ask(uint32_t op, uint32_t code = 0, int32_t slot = 0)
{
    Message m{};
    m.op = op;
    m.code = code;
    m.slot = slot;
    m.result = static_cast<int32_t>(::getpid());
    return transact(m, pacsim::wire::header_size) ? m.result : EIO;
}

// "/dev/watchdog": a descriptor of its own, the device itself in pacsim.
int open_watchdog(int flags)
{
    const int fd = ::fcntl(conn.sock, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int err = ask(pacsim::wire::op_watchdog_open, static_cast<uint32_t>(flags));
    if (err != 0) {
        ::close(fd);
        errno = conn.sock < 0 ? ENOENT : err;
        return -1;
    }
    handles[fd] = {watchdog_slot, 0, conn.generation};
    return fd;
}

// The adapter number of an I2C adapter path "/dev/i2c-N" (N 0 to 255), else -1.
int adapter_of_path(const char *path)
{
    constexpr std::string_view prefix = "/dev/i2c-";
    const std::string_view p(path);
    if (!p.starts_with(prefix) || p.size() == prefix.size() || p.size() > prefix.size() + 3 ||
        (p.size() > prefix.size() + 1 && p[prefix.size()] == '0'))
        return -1;
    int n = 0;
    for (char c : p.substr(prefix.size())) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n <= 255 ? n : -1;
}

// A device opened in pacsim gets a descriptor of its own (a duplicate of the
// socket), known to pacsim by the handle the open's reply carries. Sends the
// open request `m` of `size` bytes; the descriptor, or -1 with errno set.
int open_device(int kind, Message &m, size_t size)
{
    // The descriptor first: a process out of descriptors opens nothing.
    const int fd = ::fcntl(conn.sock, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    m.result = static_cast<int32_t>(::getpid());
    if (!transact(m, size) || m.result != 0) {
        const int err = conn.sock < 0 ? ENOENT : m.result;
        ::close(fd);
        errno = err;
        return -1;
    }
    handles[fd] = {kind, m.code, conn.generation};
    return fd;
}

// "/dev/i2c-N": the adapter in pacsim.
int open_i2c(int adapter, int flags)
{
    Message m{};
    m.op = pacsim::wire::op_i2c_open;
    m.slot = adapter;
    m.code = static_cast<uint32_t>(flags);
    return open_device(i2c_slot, m, pacsim::wire::header_size);
}

// The request that opens "/dev/spidevB.C" in pacsim; its size.
size_t spi_open_request(Message &m, const char *path, int flags)
{
    m.op = pacsim::wire::op_spi_open;
    m.code = static_cast<uint32_t>(flags);
    const size_t n = std::min(std::strlen(path), sizeof m.text - 1);
    std::memcpy(m.text, path, n);
    m.text[n] = '\0';
    return pacsim::wire::header_size + n + 1;
}

// Opens "/dev/spidevB.C" in pacsim: 0 and pacsim's handle, or an errno value.
int spi_handle(const char *path, int flags, uint32_t &handle)
{
    Message m{};
    const size_t size = spi_open_request(m, path, flags);
    m.result = static_cast<int32_t>(::getpid());
    if (!transact(m, size) || m.result != 0)
        return conn.sock < 0 ? ENOENT : m.result;
    handle = m.code;
    return 0;
}

// "/dev/spidevB.C": the device in pacsim.
int open_spi(const char *path, int flags)
{
    Message m{};
    const size_t size = spi_open_request(m, path, flags);
    return open_device(spi_slot, m, size);
}

int sim_open(const char *path, int flags)
{
    const int slot = slotio::os::slot_of_path(path);
    if (slot < 0) {
        if (!connected()) {
            errno = ENOENT;
            return -1;
        }
        if (std::strcmp(path, watchdog_path) == 0)
            return open_watchdog(flags);
        if (const int adapter = adapter_of_path(path); adapter >= 0)
            return open_i2c(adapter, flags);
        if (std::strncmp(path, "/dev/spidev", 11) == 0)
            return open_spi(path, flags);
        if (std::strcmp(path, "/proc/uptime") == 0)
            ask(pacsim::wire::op_uptime);
        return ::open(pacsim::map_path(conn.root, path).c_str(), flags | O_CLOEXEC, 0644);
    }
    if (!connected()) {
        errno = ENOENT;
        return -1;
    }
    Message m{};
    m.op = pacsim::wire::op_open;
    m.slot = slot;
    m.code = static_cast<uint32_t>(flags);
    return open_device(slot, m, pacsim::wire::header_size);
}

// A handle pacsim still knows: opened on the present connection.
bool live(const SlotHandle &h) { return conn.sock >= 0 && h.generation == conn.generation; }

int sim_close(int fd)
{
    const auto it = handles.find(fd);
    if (it == handles.end())
        return ::close(fd);
    if (live(it->second) && it->second.slot == watchdog_slot) {
        ask(pacsim::wire::op_watchdog_close);
    } else if (live(it->second) && it->second.slot == i2c_slot) {
        Message m{};
        m.op = pacsim::wire::op_i2c_close;
        m.result = static_cast<int32_t>(it->second.handle);
        transact(m, pacsim::wire::header_size);
    } else if (live(it->second) && it->second.slot == spi_slot) {
        Message m{};
        m.op = pacsim::wire::op_spi_close;
        m.result = static_cast<int32_t>(it->second.handle);
        transact(m, pacsim::wire::header_size);
    } else if (live(it->second)) {
        Message m{};
        m.op = pacsim::wire::op_close;
        m.slot = it->second.slot;
        m.result = static_cast<int32_t>(it->second.handle);
        transact(m, pacsim::wire::header_size);
    }
    handles.erase(it);
    return ::close(fd);
}

// WDIOC_SETTIMEOUT, WDIOC_GETTIMEOUT and WDIOC_KEEPALIVE pass one int (or
// none); pacsim's watchdog answers them.
int watchdog_ioctl(const SlotHandle &h, unsigned long code, void *arg)
{
    Message m{};
    m.op = pacsim::wire::op_watchdog_ioctl;
    m.code = static_cast<uint32_t>(code);
    m.slot = arg ? 1 : 0;
    if (arg)
        std::memcpy(m.words, arg, sizeof(int));
    if (!live(h) || !transact(m, pacsim::wire::header_size + sizeof(uint32_t))) {
        errno = EIO;
        return -1;
    }
    if (m.result != 0) {
        errno = m.result;
        return -1;
    }
    if (arg)
        std::memcpy(arg, m.words, sizeof(int));
    return 0;
}

// i2c-dev's requests: I2C_SLAVE passes the address itself, I2C_FUNCS a
// pointer to the unsigned long it answers in; pacsim answers the rest too.
int i2c_ioctl(const SlotHandle &h, unsigned long code, void *arg)
{
    if (code == I2C_FUNCS && !arg) {
        errno = EFAULT;
        return -1;
    }
    Message m{};
    m.op = pacsim::wire::op_i2c_ioctl;
    m.code = static_cast<uint32_t>(code);
    m.result = static_cast<int32_t>(h.handle);
    const uint64_t value = reinterpret_cast<uintptr_t>(arg);
    m.words[0] = static_cast<uint32_t>(value);
    m.words[1] = static_cast<uint32_t>(value >> 32);
    if (!live(h) || !transact(m, pacsim::wire::header_size + 2 * sizeof(uint32_t))) {
        errno = EIO;
        return -1;
    }
    if (m.result != 0) {
        errno = m.result;
        return -1;
    }
    if (code == I2C_FUNCS) {
        const unsigned long funcs = uint64_t{m.words[0]} | uint64_t{m.words[1]} << 32;
        std::memcpy(arg, &funcs, sizeof funcs);
    }
    return 0;
}

int spi_setting(const SlotHandle &h, unsigned long code, void *arg, size_t size)
{
    if (!arg) {
        errno = EFAULT;
        return -1;
    }
    Message m{};
    m.op = pacsim::wire::op_spi_setting;
    m.code = static_cast<uint32_t>(code);
    m.result = static_cast<int32_t>(h.handle);
    if (_IOC_DIR(code) == _IOC_WRITE)
        std::memcpy(m.words, arg, size);
    if (!live(h) || !transact(m, pacsim::wire::header_size + sizeof(uint32_t))) {
        errno = EIO;
        return -1;
    }
    if (m.result != 0) {
        errno = m.result;
        return -1;
    }
    if (_IOC_DIR(code) == _IOC_READ)
        std::memcpy(arg, m.words, size);
    return 0;
}

// One SPI_IOC_MESSAGE: the records and the bytes of every transmit buffer
// go to pacsim in one frame; the bytes received come back into each
// receive buffer.
int spi_message(const SlotHandle &h, unsigned long code, void *arg)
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
    static std::vector<uint8_t> &frame = *new std::vector<uint8_t>;
    static std::vector<uint8_t> &reply = *new std::vector<uint8_t>;
    frame.assign(pacsim::wire::header_size, 0);
    Message head{};
    head.op = pacsim::wire::op_spi_message;
    head.slot = static_cast<int32_t>(n);
    head.code = static_cast<uint32_t>(code);
    head.result = static_cast<int32_t>(h.handle);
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
    reply.resize(pacsim::wire::spi_reply_max);
    size_t got = 0;
    if (!live(h) || !exchange(frame.data(), frame.size(), reply.data(), reply.size(), got)) {
        errno = EIO;
        return -1;
    }
    Message answer;
    std::memcpy(&answer, reply.data(), pacsim::wire::header_size);
    if (answer.result != 0) {
        errno = answer.result;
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
SlotHandle *own_spidev(int fd)
{
    if (!connected())
        return nullptr;
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link, target, sizeof target);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof target)
        return nullptr;
    static std::string &root_dev = *new std::string;
    static unsigned root_generation = 0;
    if (root_generation != conn.generation || root_dev.empty()) {
        char real[PATH_MAX];
        root_dev = ::realpath(conn.root.c_str(), real) ? std::string(real) + "/dev/" : "";
        root_generation = conn.generation;
    }
    const std::string_view file(target, static_cast<size_t>(n));
    if (root_dev.empty() || !file.starts_with(root_dev) ||
        !file.substr(root_dev.size()).starts_with("spidev"))
        return nullptr;
    const std::string device = "/dev/" + std::string(file.substr(root_dev.size()));
    static std::map<std::string, SlotHandle> &opened = *new std::map<std::string, SlotHandle>;
    SlotHandle &h = opened[device];
    if (h.slot != spi_slot || !live(h)) {
        uint32_t handle = 0;
        if (spi_handle(device.c_str(), O_RDWR, handle) != 0) {
            opened.erase(device);
            return nullptr;
        }
        h = {spi_slot, handle, conn.generation};
    }
    return &h;
}

int sim_ioctl(int fd, unsigned long code, void *arg)
{
    SlotHandle *h = handle_of(fd);
    if (!h)
        h = own_spidev(fd);
    if (!h)
        return ::ioctl(fd, code, arg);
    if (h->slot == watchdog_slot)
        return watchdog_ioctl(*h, code, arg);
    if (h->slot == i2c_slot)
        return i2c_ioctl(*h, code, arg);
    if (h->slot == spi_slot) {
        if (const size_t size = pacsim::spidev_setting_size(code))
            return spi_setting(*h, code, arg, size);
        return spi_message(*h, code, arg);
    }
    if (!arg) {
        errno = EFAULT;
        return -1;
    }
    const size_t nwords = code == SLOT_GET_STATUS ? 38 : 8;
    Message m;
    m.op = pacsim::wire::op_request;
    m.slot = h->slot;
    m.code = static_cast<uint32_t>(code);
    m.result = static_cast<int32_t>(h->handle);
    std::memcpy(m.words, arg, nwords * sizeof(uint32_t));
    if (!live(*h) || !transact(m, pacsim::wire::header_size + nwords * sizeof(uint32_t))) {
        errno = EIO;
        return -1;
    }
    if (m.result != 0) {
        errno = m.result;
        return -1;
    }
    std::memcpy(arg, m.words, nwords * sizeof(uint32_t));
    return 0;
}

FILE *sim_popen(const char *command, const char *mode)
{
    if (connected())
        return ::popen(pacsim::map_command(conn.root, command).c_str(), mode);
    // No controller: the command finds nothing to print.
    for (FILE *&slot : empty_streams) {
        if (slot)
            continue;
        slot = std::fopen("/dev/null", "re");
        return slot;
    }
    return nullptr;
}

int sim_pclose(FILE *stream)
{
    for (FILE *&slot : empty_streams) {
        if (slot == stream && stream) {
            std::fclose(stream);
            slot = nullptr;
            return 1 << 8;
        }
    }
    return ::pclose(stream);
}

int sim_system(const char *command)
{
    if (connected())
        return std::system(pacsim::map_command(conn.root, command).c_str());
    return 1 << 8; // the command fails: nothing it looks for is there
}

int sim_stat(const char *path, struct stat *st)
{
    if (!connected()) {
        errno = ENOENT;
        return -1;
    }
    return ::stat(pacsim::map_path(conn.root, path).c_str(), st);
}

// Time is the host's own under pacsim: the models run on real time too.
int sim_gettimeofday(struct timeval *tv) { return ::gettimeofday(tv, nullptr); }
// The program's own time in nanoseconds: the waits it asked for and a fixed
// time per port access, sent with each port access (see protocol.h).
uint64_t own_time_ns = 0;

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
    if (handle_of(fd)) {
        errno = EINVAL;
        return -1;
    }
    return ::read(fd, buffer, size);
}

long sim_write(int fd, const void *buffer, unsigned long size)
{
    const SlotHandle *h = handle_of(fd);
    if (!h)
        return ::write(fd, buffer, size);
    if (h->slot != watchdog_slot) {
        errno = EINVAL;
        return -1;
    }
    Message m{};
    m.op = pacsim::wire::op_watchdog_write;
    const size_t n = std::min<size_t>(size, sizeof m.text);
    m.slot = static_cast<int32_t>(n);
    if (n)
        std::memcpy(m.text, buffer, n);
    if (!live(*h) || !transact(m, pacsim::wire::header_size + n)) {
        errno = EIO;
        return -1;
    }
    if (m.result != 0) {
        errno = m.result;
        return -1;
    }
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
    own_time_ns += pacsim::wire::port_access_us * 1000;
    const uint64_t us = own_time_ns / 1000;
    words[0] = static_cast<uint32_t>(us);
    words[1] = static_cast<uint32_t>(us >> 32);
}
void sim_sync() {} // the simulated controller's files need no flush

// The privilege and every port access are pacsim's to grant and to trace.
int sim_iopl(int level)
{
    const int err = connected() ? ask(pacsim::wire::op_iopl, static_cast<uint32_t>(level)) : EPERM;
    if (err == 0)
        return 0;
    errno = err == EIO ? EPERM : err;
    return -1;
}

unsigned char sim_port_in(unsigned short port)
{
    if (!connected())
        return 0xFF;
    Message m{};
    m.op = pacsim::wire::op_port_in;
    m.code = port;
    m.result = static_cast<int32_t>(::getpid());
    stamp_port_access(&m.words[0]);
    if (!transact(m, pacsim::wire::header_size + 2 * sizeof(uint32_t)) || m.result != 0)
        return 0xFF;
    return static_cast<unsigned char>(m.code);
}

void sim_port_out(unsigned char value, unsigned short port)
{
    if (!connected())
        return;
    Message m{};
    m.op = pacsim::wire::op_port_out;
    m.code = port;
    m.result = static_cast<int32_t>(::getpid());
    m.words[0] = value;
    stamp_port_access(&m.words[1]);
    transact(m, pacsim::wire::header_size + 3 * sizeof(uint32_t));
}

// One SMBus transfer on an adapter's descriptor: EBADF on a descriptor not
// open, ENOTTY on one that is no adapter, EIO when pacsim is gone.
int smbus(int fd, slotio::trace::Smbus kind, uint8_t command, uint16_t data)
{
    const SlotHandle *h = handle_of(fd);
    if (!h || h->slot != i2c_slot) {
        errno = !h && ::fcntl(fd, F_GETFD) < 0 ? EBADF : ENOTTY;
        return -1;
    }
    Message m{};
    m.op = pacsim::wire::op_i2c_smbus;
    m.code = static_cast<uint32_t>(kind);
    m.result = static_cast<int32_t>(h->handle);
    m.words[0] = command;
    m.words[1] = data;
    if (!live(*h) || !transact(m, pacsim::wire::header_size + 2 * sizeof(uint32_t))) {
        errno = EIO;
        return -1;
    }
    if (m.result != 0) {
        errno = m.result;
        return -1;
    }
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
