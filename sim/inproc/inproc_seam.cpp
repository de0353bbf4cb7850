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
InProcess *active = nullptr;

constexpr int not_a_slot = -2;

// Slot number of a "/dev/slot..." path (-1 when malformed), or not_a_slot.
int slot_of_path(const char *path)
{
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
    static int open(const char *path, int flags)
    {
        InProcess &sim = *active;
        const int slot = slot_of_path(path);
        int fd = -1;
        if (const int adapter = I2cBus::adapter_of_path(path); adapter >= 0) {
            // An adapter the board does not have has no device file.
            const int err = sim.controller.i2c().has_adapter(adapter) ? 0 : ENOENT;
            sim.i2c.push_back(slotio::trace::describe_i2c_open(adapter, flags, err));
            if (err) {
                errno = err;
            } else {
                fd = sim.next_fd_++;
                sim.descriptors_[fd] = {InProcess::i2c_device, flags, adapter, 0};
            }
        } else if (slot == not_a_slot && std::strncmp(path, "/dev/spidev", 11) == 0) {
            if (!sim.controller.spi_memory(path)) {
                errno = ENOENT;
            } else {
                fd = sim.next_fd_++;
                sim.descriptors_[fd] = {InProcess::spi_device, flags, -1, 0, path};
            }
        } else if (slot == not_a_slot && std::strcmp(path, LinuxWatchdog::path) == 0) {
            if (const int err = sim.controller.linux_watchdog().open(); err != 0) {
                sim.watchdog.push_back(std::string("open refused (") + std::strerror(err) + ")");
                errno = err;
            } else {
                sim.watchdog.push_back("open");
                fd = sim.next_fd_++;
                sim.descriptors_[fd] = {InProcess::watchdog_device, flags};
            }
        } else if (slot == not_a_slot) {
            if (std::strcmp(path, "/proc/uptime") == 0)
                sim.write_uptime();
            fd = ::open(map_path(sim.root_.path(), path).c_str(), flags | O_CLOEXEC, 0644);
        } else if (!Controller::valid(slot)) {
            errno = ENOENT;
        } else if (const int err = sim.controller.open(slot); err != 0) {
            errno = err;
        } else {
            fd = sim.next_fd_++;
            sim.descriptors_[fd] = {slot, flags};
        }
        sim.opens.push_back({path, flags, fd});
        return fd;
    }

    static int close(int fd)
    {
        InProcess &sim = *active;
        const auto it = sim.descriptors_.find(fd);
        if (it == sim.descriptors_.end())
            return ::close(fd);
        if (it->second.slot == InProcess::watchdog_device) {
            sim.watchdog.push_back("close");
            sim.controller.linux_watchdog().close();
        }
        if (it->second.slot == InProcess::i2c_device)
            sim.i2c.push_back(slotio::trace::describe_i2c_close(it->second.adapter));
        sim.descriptors_.erase(it);
        return 0;
    }

    static int ioctl(int fd, unsigned long code, void *arg)
    {
        InProcess &sim = *active;
        const auto it = sim.descriptors_.find(fd);
        const int slot = it == sim.descriptors_.end() ? -1 : it->second.slot;
        if (slot == InProcess::watchdog_device)
            return watchdog_ioctl(code, arg);
        if (slot == InProcess::i2c_device)
            return i2c_ioctl(it->second, code, arg);
        if (slot == InProcess::spi_device)
            return spi_ioctl(it->second.path, code, arg);
        TraceEntry e{slot, static_cast<uint32_t>(code), {}, {}, 0, {}};
        const size_t nwords = code == SLOT_GET_STATUS ? 38 : 8;
        // The slot driver knows its own requests only: any other is refused
        // before its argument is read, whatever size that argument has.
        if (slot >= 0 && !slotio::trace::request_info(e.code)) {
            e.error = ENOTTY;
            if (sim.tracing)
                sim.trace.push_back(e);
            errno = ENOTTY;
            return -1;
        }
        if (arg)
            std::memcpy(e.sent.data(), arg, 8 * sizeof(uint32_t));
        if (slot >= 0)
            e.refused = slotio::trace::access_refusal(e.code, it->second.flags);
        if (slot < 0 || !e.refused.empty())
            e.error = EBADF;
        else if (!arg)
            e.error = EFAULT;
        else
            e.error = sim.controller.request(
                slot, e.code, std::span<uint32_t>(static_cast<uint32_t *>(arg), nwords));
        if (arg)
            std::memcpy(e.answer.data(), arg, 8 * sizeof(uint32_t));
        sim.clock.advance(sim.request_time_us);
        if (sim.tracing)
            sim.trace.push_back(e);
        if (e.error != 0) {
            errno = e.error;
            return -1;
        }
        return 0;
    }

    static int watchdog_ioctl(unsigned long code, void *arg)
    {
        InProcess &sim = *active;
        std::string entry = code == WDIOC_SETTIMEOUT   ? "WDIOC_SETTIMEOUT"
                            : code == WDIOC_KEEPALIVE  ? "WDIOC_KEEPALIVE"
                            : code == WDIOC_GETTIMEOUT ? "WDIOC_GETTIMEOUT"
                                                       : "request " + std::to_string(code);
        if (code == WDIOC_SETTIMEOUT && arg) {
            int seconds = 0;
            std::memcpy(&seconds, arg, sizeof seconds);
            entry += " " + std::to_string(seconds);
        }
        const int err = sim.controller.linux_watchdog().ioctl(code, arg);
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
    static int spi_ioctl(const std::string &path, unsigned long code, void *arg)
    {
        InProcess &sim = *active;
        SpiMemory *memory = sim.controller.spi_memory(path);
        SpiEntry e{path, code, 0, {}, 0, 0};
        size_t size = 0;
        const int n = slotio::trace::spi_message_transfers(code);
        if (!memory) {
            e.error = ENODEV; // the device went away under its open file
        } else if (slotio::trace::spi_setting_name(code, &size)) {
            const bool write = _IOC_DIR(code) == _IOC_WRITE;
            if (arg && write)
                std::memcpy(&e.value, arg, size);
            e.error = memory->setting(code, arg);
            if (arg && !write && e.error == 0)
                std::memcpy(&e.value, arg, size);
        } else if (n == -1) {
            e.error = ENOTTY;
        } else if (n == -2) {
            e.error = EINVAL;
        } else if (n > 0 && !arg) {
            e.error = EFAULT;
        } else if (n > 0) {
            const auto *records = static_cast<const spi_ioc_transfer *>(arg);
            std::vector<spi_ioc_transfer> xfers(records, records + n);
            e.error = memory->check(xfers);
            if (e.error == 0) {
                size_t tx_bytes = 0, rx_bytes = 0;
                SpiMemory::buffer_bytes(xfers, tx_bytes, rx_bytes);
                std::vector<uint8_t> tx, rx(rx_bytes);
                tx.reserve(tx_bytes);
                for (const spi_ioc_transfer &t : xfers) {
                    const auto *from = reinterpret_cast<const uint8_t *>(t.tx_buf);
                    if (from)
                        tx.insert(tx.end(), from, from + t.len);
                }
                const int rc = memory->message(xfers, tx, rx);
                if (rc < 0)
                    e.error = -rc;
                else
                    e.result = rc;
                size_t ti = 0, ri = 0;
                for (const spi_ioc_transfer &t : xfers) {
                    SpiTransferEntry te{t, {}, {}};
                    if (t.tx_buf) {
                        te.tx.assign(tx.begin() + ti, tx.begin() + ti + t.len);
                        ti += t.len;
                    }
                    if (t.rx_buf && rc >= 0) {
                        te.rx.assign(rx.begin() + ri, rx.begin() + ri + t.len);
                        if (t.len)
                            std::memcpy(reinterpret_cast<void *>(t.rx_buf), rx.data() + ri, t.len);
                        ri += t.len;
                    }
                    e.transfers.push_back(std::move(te));
                }
            } else {
                for (const spi_ioc_transfer &t : xfers)
                    e.transfers.push_back({t, {}, {}});
            }
        }
        sim.clock.advance(sim.request_time_us);
        if (e.error != 0)
            e.result = -1;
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
        if (std::sscanf(command, "setport %d %d %d %c", &slot, &reg, &value, &tail) != 3)
            return false;
        std::array<uint32_t, 8> words{};
        words[pacsim::word_reg] = static_cast<uint32_t>(reg);
        words[pacsim::word_value] = static_cast<uint32_t>(value);
        if (Controller::valid(slot))
            active->controller.request(slot, SLOT_WRITE_REG, words);
        return true;
    }

    static FILE *popen(const char *command, const char *mode)
    {
        InProcess &sim = *active;
        sim.commands.emplace_back(command);
        if (sim.command_fails()) {
            errno = EAGAIN;
            return nullptr;
        }
        if (std::strncmp(command, "setport ", 8) == 0 && setport(command)) {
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
        if (sim.slot_of(fd) == InProcess::watchdog_device) {
            sim.watchdog.push_back("write \"" +
                                   std::string(static_cast<const char *>(buffer), size) + "\"");
            return sim.controller.linux_watchdog().write(buffer, size);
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
        int err = 0;
        if (level < 0 || level > 3)
            err = EINVAL;
        else if (!sim.controller.board.port_privilege)
            err = EPERM;
        else
            sim.io_level = level;
        sim.ports.push_back(
            {PortEntry::iopl, static_cast<unsigned>(level), static_cast<unsigned>(err), ""});
        if (err) {
            errno = err;
            return -1;
        }
        return 0;
    }

    // A port instruction without I/O privilege faults: the process would be
    // killed. The model refuses it, and the trace says why.
    static constexpr const char *no_privilege = slotio::trace::no_io_privilege;

    static unsigned char port_in(unsigned short port)
    {
        InProcess &sim = *active;
        if (sim.io_level < 3) {
            ++sim.controller.unprivileged_port_accesses;
            sim.ports.push_back({PortEntry::in, port, 0xFF, no_privilege});
            return 0xFF;
        }
        const uint8_t value = sim.controller.ports().in(port);
        sim.ports.push_back({PortEntry::in, port, value, ""});
        return value;
    }

    static void port_out(unsigned char value, unsigned short port)
    {
        InProcess &sim = *active;
        if (sim.io_level < 3) {
            ++sim.controller.unprivileged_port_accesses;
            sim.ports.push_back({PortEntry::out, port, value, no_privilege});
            return;
        }
        sim.controller.ports().out(value, port);
        sim.ports.push_back({PortEntry::out, port, value, ""});
    }

    // i2c-dev's requests: I2C_FUNCS writes the adapter's functions through
    // the pointer, I2C_SLAVE takes the address itself as its argument, and
    // anything else (BLKFLSBUF among them) goes to the adapter's driver,
    // which knows no other request.
    static int i2c_ioctl(InProcess::Descriptor &d, unsigned long code, void *arg)
    {
        InProcess &sim = *active;
        const auto value = reinterpret_cast<uintptr_t>(arg);
        unsigned long answer = 0;
        int err = 0;
        if (code == I2C_FUNCS) {
            answer = sim.controller.i2c().adapters().at(d.adapter).functions;
            if (!arg)
                err = EFAULT;
            else
                std::memcpy(arg, &answer, sizeof answer);
        } else if (code == I2C_SLAVE) {
            if (I2cBus::valid_slave(value))
                d.slave = value;
            else
                err = EINVAL;
        } else {
            err = ENOTTY;
        }
        sim.clock.advance(sim.request_time_us);
        sim.i2c.push_back(slotio::trace::describe_i2c_ioctl(d.adapter, code, value, answer, err));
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
        const auto it = sim.descriptors_.find(fd);
        if (it == sim.descriptors_.end() || it->second.slot != InProcess::i2c_device) {
            errno = it == sim.descriptors_.end() ? EBADF : ENOTTY;
            return -1;
        }
        const InProcess::Descriptor &d = it->second;
        uint8_t read = 0;
        std::string why;
        const int err = sim.controller.i2c().transfer(d.adapter, static_cast<int>(d.slave), kind,
                                                      command, data, read, why);
        sim.clock.advance(sim.request_time_us);
        sim.i2c.push_back(slotio::trace::describe_smbus(d.adapter, static_cast<int>(d.slave), kind,
                                                        command, data, read, err, why));
        if (err) {
            errno = err;
            return -1;
        }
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

InProcess::InProcess(Controller &c) : controller(c), root_(c.board)
{
    if (active)
        throw std::logic_error("only one in-process simulator at a time");
    controller.set_clock(clock);
    start_us_ = clock.now_us();
    active = this;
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
    if (commands_that_start > 0)
        --commands_that_start;
    return false;
}

void InProcess::write_uptime() const
{
    root_.write_uptime(controller.board.uptime_cs + (clock.now_us() - start_us_) / 10000);
}

std::vector<std::pair<unsigned, unsigned>> InProcess::port_writes() const
{
    std::vector<std::pair<unsigned, unsigned>> out;
    for (const PortEntry &e : ports)
        if (e.kind == PortEntry::out && e.refused.empty())
            out.emplace_back(e.port, e.value);
    return out;
}

int InProcess::slot_of(int fd) const
{
    const auto it = descriptors_.find(fd);
    return it == descriptors_.end() ? -1 : it->second.slot;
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
