/*
 * Stands in for the slotio library's system calls while one InProcess object is alive: its
 * constructor installs the Ops table, and every entry reaches that object through `active`. Device
 * paths (slots, the watchdog, I2C adapters, spidev) open files in the Driver and get descriptors
 * from 1000 up that map to driver handles, and their requests go to the Driver; other paths and
 * shell commands go to real files and commands under the SimRoot. Each call is recorded in the
 * InProcess vectors, and requests, reads, writes and sleeps move its VirtualClock instead of real
 * time. The destructor puts the previous Ops back and frees `active` for the next simulator.
 */
#include "sim/inproc/inproc.h"

#include "os/os.h"
#include "sim/common/paths.h"
#include "trace/request_names.h"

#include "slotio.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/i2c-dev.h>
#include <linux/watchdog.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <unistd.h>

namespace pacsim {

namespace {
// The one InProcess whose Ops are installed; every entry below reads it, so none may be called
// while it is null.
InProcess *active = nullptr;

constexpr int not_a_slot = -2;

// Slot number of a "/dev/slot..." path (-1 when malformed), or not_a_slot.
int slot_of_path(const char *path)
{
    // "/dev/slot3" gives 3; "/dev/slot3x" scans two fields and "/dev/slotx" none, so both give -1.
    if (std::strncmp(path, "/dev/slot", 9) != 0)
        return not_a_slot;
    int slot = -1;
    char tail = 0;
    if (std::sscanf(path, "/dev/slot%d%c", &slot, &tail) != 1)
        return -1;
    return slot;
}
} // namespace

struct InProcessOps {
    // A descriptor of the backend for a file the driver opened, or -1 with
    // errno set.
    static int descriptor(const Driver::Opened &o)
    {
        InProcess &sim = *active;
        if (o.error) {
            errno = o.error;
            return -1;
        }
        // Descriptor numbers only grow and are never given again, so a closed one never reaches a
        // later file.
        const int fd = sim.next_fd_++;
        sim.descriptors_[fd] = o.handle;
        return fd;
    }

    static int open(const char *path, int flags)
    {
        InProcess &sim = *active;
        Driver &driver = sim.driver_;
        const int slot = slot_of_path(path);
        int fd = -1;
        // An I2C adapter path is tried before anything else; spidev and watchdog paths are matched
        // only when the path is no "/dev/slot" one.
        if (const int adapter = I2cBus::adapter_of_path(path); adapter >= 0) {
            fd = descriptor(driver.open_i2c(adapter, flags));
        } else if (slot == not_a_slot && std::strncmp(path, "/dev/spidev", 11) == 0) {
            fd = descriptor(driver.open_spi(path, flags));
        } else if (slot == not_a_slot && std::strcmp(path, LinuxWatchdog::path) == 0) {
            const Driver::Opened o = driver.open_watchdog(flags);
            sim.watchdog.push_back(
                o.error ? std::string("open refused (") + std::strerror(o.error) + ")" : "open");
            fd = descriptor(o);
        } else if (slot == not_a_slot) {
            if (std::strcmp(path, "/proc/uptime") == 0)
                sim.write_uptime();
            // Any other path is opened for real under the simulator's root; 0644 matters only when
            // flags create the file.
            fd = ::open(map_path(sim.root_.path(), path).c_str(), flags | O_CLOEXEC, 0644);
        } else {
            fd = descriptor(driver.open_slot(slot, flags));
        }
        // Every open is recorded, real ones included, with -1 for one that failed.
        sim.opens.push_back({path, flags, fd});
        return fd;
    }

    // The driver's open file behind a descriptor of this backend, or null.
    static const Driver::OpenFile *file_of(int fd, Driver::Handle *handle = nullptr)
    {
        InProcess &sim = *active;
        const auto it = sim.descriptors_.find(fd);
        if (it == sim.descriptors_.end())
            return nullptr;
        if (handle)
            *handle = it->second;
        // A descriptor whose handle the driver no longer knows also gives null.
        return sim.driver_.file(it->second);
    }

    static int close(int fd)
    {
        InProcess &sim = *active;
        const auto it = sim.descriptors_.find(fd);
        // A descriptor this backend did not hand out is closed for real.
        if (it == sim.descriptors_.end())
            return ::close(fd);
        const Driver::OpenFile *f = sim.driver_.file(it->second);
        if (f && f->kind == Driver::Kind::watchdog)
            sim.watchdog.push_back("close");
        // 0 is returned even when the driver no longer knew the handle.
        sim.driver_.release(it->second);
        sim.descriptors_.erase(it);
        return 0;
    }

    static int ioctl(int fd, unsigned long code, void *arg)
    {
        InProcess &sim = *active;
        Driver::Handle handle = 0;
        const Driver::OpenFile *f = file_of(fd, &handle);
        if (f && f->kind == Driver::Kind::watchdog)
            return watchdog_ioctl(handle, code, arg);
        if (f && f->kind == Driver::Kind::i2c)
            return i2c_ioctl(handle, code, arg);
        if (f && f->kind == Driver::Kind::spi)
            return spi_ioctl(handle, f->path, code, arg);
        // A descriptor that is no device file of this backend, or not open at all, takes the slot
        // path with slot -1 and ends in EBADF.
        const int slot = f ? f->slot : -1;
        TraceEntry e{slot, static_cast<uint32_t>(code), {}, {}, 0, {}};
        // The record is 38 words for SLOT_GET_STATUS and 8 for the others, yet only its first 8
        // are kept in the trace.
        const size_t nwords = code == SLOT_GET_STATUS ? 38 : 8;
        // The slot driver knows its own requests only: any other is refused
        // before its argument is read, whatever size that argument has.
        if (f && !slotio::trace::request_info(e.code)) {
            // An empty span: the driver refuses the code with ENOTTY before anything is read, and
            // no virtual time passes.
            const Driver::Answered a = sim.driver_.slot_request(handle, e.code, {});
            e.error = a.error;
        } else {
            if (arg)
                std::memcpy(e.sent.data(), arg, 8 * sizeof(uint32_t));
            if (!f) {
                e.error = EBADF;
            } else if (!arg) {
                e.refused = slotio::trace::access_refusal(e.code, f->flags);
                e.error = e.refused.empty() ? EFAULT : EBADF;
            } else {
                const Driver::Answered a = sim.driver_.slot_request(
                    handle, e.code, std::span<uint32_t>(static_cast<uint32_t *>(arg), nwords));
                e.error = a.error;
                e.refused = a.refused;
            }
            if (arg)
                std::memcpy(e.answer.data(), arg, 8 * sizeof(uint32_t));
            // Every slot request that got as far as its record takes request_time_us, whether it
            // succeeded or not.
            sim.clock.advance(sim.request_time_us);
        }
        if (sim.tracing)
            sim.trace.push_back(e);
        if (e.error != 0) {
            errno = e.error;
            return -1;
        }
        return 0;
    }

    static int watchdog_ioctl(Driver::Handle handle, unsigned long code, void *arg)
    {
        InProcess &sim = *active;
        // The watchdog list gets its own entry ("WDIOC_SETTIMEOUT 4"), without the driver's path
        // and without " -> ok" on success.
        std::string entry = code == WDIOC_SETTIMEOUT   ? "WDIOC_SETTIMEOUT"
                            : code == WDIOC_KEEPALIVE  ? "WDIOC_KEEPALIVE"
                            : code == WDIOC_GETTIMEOUT ? "WDIOC_GETTIMEOUT"
                                                       : "request " + std::to_string(code);
        if (code == WDIOC_SETTIMEOUT && arg) {
            int seconds = 0;
            std::memcpy(&seconds, arg, sizeof seconds);
            entry += " " + std::to_string(seconds);
        }
        const int err = sim.driver_.watchdog_ioctl(handle, code, static_cast<int *>(arg));
        if (err != 0)
            entry += std::string(" -> failed (") + std::strerror(err) + ")";
        sim.watchdog.push_back(entry);
        if (err != 0) {
            errno = err;
            return -1;
        }
        return 0;
    }

    // A spidev device: its six settings and its messages, the bytes of every
    // transmit buffer carried to the chip and its answer into every receive
    // buffer, as the driver's bounce buffers do.
    static int spi_ioctl(Driver::Handle handle, const std::string &path, unsigned long code,
                         void *arg)
    {
        InProcess &sim = *active;
        SpiEntry e{path, code, 0, {}, 0, 0};
        size_t size = 0;
        const int n = slotio::trace::spi_message_transfers(code);
        // A code spi_message_transfers gives -1 for goes to spi_setting as well, which answers one
        // it cannot name with ENOTTY.
        if (slotio::trace::spi_setting_name(code, &size) || n == -1) {
            const bool write = _IOC_DIR(code) == _IOC_WRITE;
            if (arg && write && size)
                std::memcpy(&e.value, arg, size);
            e.error = sim.driver_.spi_setting(handle, code, arg);
            if (arg && !write && size && e.error == 0)
                std::memcpy(&e.value, arg, size);
        } else if (n == -2) {
            e.error = EINVAL;
        } else if (n > 0 && !arg) {
            e.error = EFAULT;
        } else {
            const auto *records = static_cast<const spi_ioc_transfer *>(arg);
            std::vector<spi_ioc_transfer> xfers(records, records + n);
            // The transmit buffers are read once the driver has taken the
            // message, as spidev copies them in only then.
            std::vector<uint8_t> tx, rx;
            bool fetched = false;
            // The transmit buffers are joined in transfer order, skipping transfers without one;
            // `fetched` tells afterwards whether the driver asked for them.
            const auto fetch = [&]() -> std::span<const uint8_t> {
                fetched = true;
                for (const spi_ioc_transfer &t : xfers)
                    if (const auto *from = reinterpret_cast<const uint8_t *>(t.tx_buf))
                        tx.insert(tx.end(), from, from + t.len);
                return tx;
            };
            const int rc = sim.driver_.spi_message(handle, xfers, fetch, rx);
            if (rc < 0)
                e.error = -rc;
            else
                e.result = rc;
            size_t ti = 0, ri = 0;
            for (const spi_ioc_transfer &t : xfers) {
                SpiTransferEntry te{t, {}, {}};
                // Transmit bytes are recorded only when the driver fetched them, and received
                // bytes only when the message succeeded.
                if (t.tx_buf && fetched) {
                    te.tx.assign(tx.begin() + ti, tx.begin() + ti + t.len);
                    ti += t.len;
                }
                if (t.rx_buf && rc >= 0) {
                    te.rx.assign(rx.begin() + ri, rx.begin() + ri + t.len);
                    // A received transfer's bytes are copied into the program's buffer at rx_buf;
                    // a zero length copies nothing.
                    if (t.len)
                        std::memcpy(reinterpret_cast<void *>(t.rx_buf), rx.data() + ri, t.len);
                    ri += t.len;
                }
                e.transfers.push_back(std::move(te));
            }
        }
        // Every spidev request takes request_time_us, whether it succeeded or not.
        sim.clock.advance(sim.request_time_us);
        if (e.error != 0)
            e.result = -1;
        // The result and error are read before the entry is moved into `spi`.
        const int result = e.result;
        const int error = e.error;
        if (sim.tracing)
            sim.spi.push_back(std::move(e));
        if (error != 0)
            errno = error;
        return result;
    }

    // "setport SLOT REG VALUE": the stand-in of the controller's own command
    // writes the register as the real one does; here the model does it.
    static bool setport(const char *command)
    {
        int slot = 0, reg = 0, value = 0;
        char tail = 0;
        // "setport 3 5 255" scans three numbers and is done by the model; any text after them
        // makes four fields, and the command is run for real.
        if (std::sscanf(command, "setport %d %d %d %c", &slot, &reg, &value, &tail) != 3)
            return false;
        std::array<uint32_t, 8> words{};
        words[pacsim::word_reg] = static_cast<uint32_t>(reg);
        words[pacsim::word_value] = static_cast<uint32_t>(value);
        // An invalid slot still counts as handled: the command is taken, and nothing is written.
        if (Controller::valid(slot))
            active->controller.request(slot, SLOT_WRITE_REG, words);
        return true;
    }

    static FILE *popen(const char *command, const char *mode)
    {
        InProcess &sim = *active;
        // The command is recorded before the fault check, so commands that fail to start are
        // recorded too.
        sim.commands.emplace_back(command);
        if (sim.command_fails()) {
            errno = EAGAIN;
            return nullptr;
        }
        if (std::strncmp(command, "setport ", 8) == 0 && setport(command)) {
            // The model has already done the work, so the caller gets a stream on /dev/null; it is
            // kept in model_streams_ so pclose closes it with fclose.
            FILE *stream = std::fopen("/dev/null", mode[0] == 'w' ? "we" : "re");
            if (stream)
                sim.model_streams_.push_back(stream);
            return stream;
        }
        return ::popen(map_command(sim.root_.path(), command).c_str(), mode);
    }

    static int pclose(FILE *stream)
    {
        auto &streams = active->model_streams_;
        for (auto it = streams.begin(); it != streams.end(); ++it) {
            if (*it == stream) {
                streams.erase(it);
                std::fclose(stream);
                return 0;
            }
        }
        // A stream this backend did not open on /dev/null came from the real popen and is closed
        // with it.
        return ::pclose(stream);
    }

    static int system(const char *command)
    {
        InProcess &sim = *active;
        sim.commands.emplace_back(command);
        if (sim.command_fails())
            return -1;
        return std::system(map_command(sim.root_.path(), command).c_str());
    }

    static int stat(const char *path, struct stat *st)
    {
        return ::stat(map_path(active->root_.path(), path).c_str(), st);
    }

    static int gettimeofday(struct timeval *tv)
    {
        const int64_t now = active->clock.now_us();
        // 2,500,000 virtual microseconds give 2 s and 500,000 us.
        tv->tv_sec = now / 1000000;
        tv->tv_usec = now % 1000000;
        return 0;
    }

    // Reads and writes on real descriptors (pseudo-terminals in the tests),
    // each taking a request's worth of virtual time.
    static long read(int fd, void *buffer, unsigned long size)
    {
        active->clock.advance(active->request_time_us);
        return ::read(fd, buffer, size);
    }

    static long write(int fd, const void *buffer, unsigned long size)
    {
        InProcess &sim = *active;
        Driver::Handle handle = 0;
        if (const Driver::OpenFile *f = file_of(fd, &handle);
            f && f->kind == Driver::Kind::watchdog) {
            const std::string_view bytes(static_cast<const char *>(buffer), size);
            sim.watchdog.push_back("write \"" + std::string(bytes) + "\"");
            const long taken = sim.driver_.watchdog_write(handle, bytes);
            if (taken < 0) {
                errno = static_cast<int>(-taken);
                return -1;
            }
            return taken;
        }
        sim.clock.advance(sim.request_time_us);
        return ::write(fd, buffer, size);
    }

    static int usleep(unsigned int microseconds)
    {
        active->clock.advance(microseconds);
        active->slept_us += microseconds;
        return 0;
    }

    static int nanosleep(const struct timespec *request, struct timespec *remain)
    {
        if (!request || request->tv_nsec < 0 || request->tv_nsec > 999999999 ||
            request->tv_sec < 0) {
            errno = EINVAL;
            return -1;
        }
        // Rounded up to whole microseconds, as a timer of the kernel would.
        const int64_t us = request->tv_sec * 1000000 + (request->tv_nsec + 999) / 1000;
        active->clock.advance(us);
        active->slept_us += us;
        if (remain)
            *remain = {};
        return 0;
    }

    static void sync() { ++active->syncs; }

    static int iopl(int level)
    {
        InProcess &sim = *active;
        const int err = sim.driver_.iopl(level, sim.io_level);
        // The level asked for and the result are recorded even when the driver refused.
        sim.ports.push_back(
            {PortEntry::iopl, static_cast<unsigned>(level), static_cast<unsigned>(err), ""});
        if (err) {
            errno = err;
            return -1;
        }
        return 0;
    }

    // A port instruction without I/O privilege faults: the process would be
    // killed. The driver refuses it, and the trace says why.
    static constexpr const char *no_privilege = slotio::trace::no_io_privilege;

    static unsigned char port_in(unsigned short port)
    {
        InProcess &sim = *active;
        bool refused = false;
        const uint8_t value = sim.driver_.port_in(sim.io_level, port, refused);
        sim.ports.push_back({PortEntry::in, port, value, refused ? no_privilege : ""});
        return value;
    }

    static void port_out(unsigned char value, unsigned short port)
    {
        InProcess &sim = *active;
        const bool done = sim.driver_.port_out(sim.io_level, value, port);
        sim.ports.push_back({PortEntry::out, port, value, done ? "" : no_privilege});
    }

    // i2c-dev's requests: I2C_FUNCS writes the adapter's functions through
    // the pointer, I2C_SLAVE takes the address itself as its argument, and
    // anything else (BLKFLSBUF among them) goes to the adapter's driver,
    // which knows no other request.
    static int i2c_ioctl(Driver::Handle handle, unsigned long code, void *arg)
    {
        InProcess &sim = *active;
        // The argument is passed on both as an integer, for I2C_SLAVE's address, and as a pointer
        // for I2C_FUNCS' answer; a null pointer makes I2C_FUNCS EFAULT.
        const auto value = reinterpret_cast<uintptr_t>(arg);
        unsigned long functions = 0;
        const int err = sim.driver_.i2c_ioctl(handle, code, value, arg ? &functions : nullptr);
        // The functions are written through the program's pointer only when the request succeeded.
        if (code == I2C_FUNCS && err == 0)
            std::memcpy(arg, &functions, sizeof functions);
        sim.clock.advance(sim.request_time_us);
        if (err) {
            errno = err;
            return -1;
        }
        return 0;
    }

    // One SMBus transfer: EBADF on a descriptor not open, ENOTTY on one that
    // is no adapter, else what the bus answers.
    static int smbus(int fd, slotio::trace::Smbus kind, uint8_t command, uint16_t data)
    {
        InProcess &sim = *active;
        Driver::Handle handle = 0;
        const Driver::OpenFile *f = file_of(fd, &handle);
        if (!f || f->kind != Driver::Kind::i2c) {
            errno = f ? ENOTTY : EBADF;
            return -1;
        }
        uint8_t read = 0;
        const int err = sim.driver_.smbus(handle, kind, command, data, read);
        sim.clock.advance(sim.request_time_us);
        if (err) {
            errno = err;
            return -1;
        }
        // Only a read_byte returns data, the byte read; the writes return 0.
        return kind == slotio::trace::Smbus::read_byte ? read : 0;
    }
    static int smbus_read_byte(int fd) { return smbus(fd, slotio::trace::Smbus::read_byte, 0, 0); }
    static int smbus_write_byte(int fd, uint8_t value)
    {
        return smbus(fd, slotio::trace::Smbus::write_byte, value, 0);
    }
    static int smbus_write_byte_data(int fd, uint8_t command, uint8_t value)
    {
        return smbus(fd, slotio::trace::Smbus::write_byte_data, command, value);
    }
    static int smbus_write_word_data(int fd, uint8_t command, uint16_t value)
    {
        return smbus(fd, slotio::trace::Smbus::write_word_data, command, value);
    }
};

namespace {
// The table that os::install puts in place while an InProcess lives.
const slotio::os::Ops inprocess_ops = {
    .open = InProcessOps::open,
    .close = InProcessOps::close,
    .ioctl = InProcessOps::ioctl,
    .popen = InProcessOps::popen,
    .pclose = InProcessOps::pclose,
    .system = InProcessOps::system,
    .stat = InProcessOps::stat,
    .gettimeofday = InProcessOps::gettimeofday,
    .usleep = InProcessOps::usleep,
    .read = InProcessOps::read,
    .write = InProcessOps::write,
    .nanosleep = InProcessOps::nanosleep,
    .sync = InProcessOps::sync,
    .iopl = InProcessOps::iopl,
    .port_in = InProcessOps::port_in,
    .port_out = InProcessOps::port_out,
    .smbus_read_byte = InProcessOps::smbus_read_byte,
    .smbus_write_byte = InProcessOps::smbus_write_byte,
    .smbus_write_byte_data = InProcessOps::smbus_write_byte_data,
    .smbus_write_word_data = InProcessOps::smbus_write_word_data,
};
} // namespace

InProcess::InProcess(Controller &c) : controller(c), root_(c.board), driver_(c)
{
    // The driver's lines: all in `lines`, the I2C adapters' also in `i2c`.
    driver_.set_trace([this](Driver::Kind kind, const std::string &line) {
        if (kind == Driver::Kind::i2c)
            i2c.push_back(line);
        if (tracing)
            lines.push_back(line);
    });
    // The check comes before anything is installed, so a second simulator throws and leaves the
    // first one's seam and clock as they were.
    if (active)
        throw std::logic_error("only one in-process simulator at a time");
    controller.set_clock(clock);
    start_us_ = clock.now_us();
    active = this;
    // install returns the Ops that were in place, and the destructor puts them back.
    previous_ = slotio::os::install(&inprocess_ops);
}

InProcess::~InProcess()
{
    slotio::os::install(static_cast<const slotio::os::Ops *>(previous_));
    controller.use_real_clock();
    active = nullptr;
}

bool InProcess::command_fails()
{
    if (commands_fail || commands_that_start == 0)
        return true;
    // With commands_that_start at 2, two commands start and the third and later ones fail; a
    // negative value never counts down.
    if (commands_that_start > 0)
        --commands_that_start;
    return false;
}

void InProcess::write_uptime() const
{
    // uptime_cs is in centiseconds, so elapsed microseconds are divided by 10,000: 2,345,678 us
    // add 234.
    root_.write_uptime(controller.board.uptime_cs + (clock.now_us() - start_us_) / 10000);
}

std::vector<std::pair<unsigned, unsigned>> InProcess::port_writes() const
{
    std::vector<std::pair<unsigned, unsigned>> out;
    // Refused writes never reached the ports, so they are left out.
    for (const PortEntry &e : ports)
        if (e.kind == PortEntry::out && e.refused.empty())
            out.emplace_back(e.port, e.value);
    return out;
}

int InProcess::slot_of(int fd) const
{
    const auto it = descriptors_.find(fd);
    const Driver::OpenFile *f = it == descriptors_.end() ? nullptr : driver_.file(it->second);
    // -1 also comes back for a descriptor this backend did not hand out, or one whose file was
    // closed.
    return f && f->kind == Driver::Kind::slot ? f->slot : -1;
}

std::string InProcess::trace_text() const
{
    std::string out;
    for (const TraceEntry &e : trace) {
        out +=
            slotio::trace::describe_request(e.slot, e.code, e.sent, e.answer, e.error, e.refused);
        out += '\n';
    }
    return out;
}

} // namespace pacsim
