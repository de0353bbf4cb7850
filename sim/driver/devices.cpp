// The watchdog device, i2c-dev's adapters and spidev's devices.
#include "sim/driver/driver.h"

#include <cerrno>
#include <cstring>
#include <linux/i2c-dev.h>
#include <linux/watchdog.h>

namespace pacsim {

namespace trace = slotio::trace;

namespace {

std::string outcome(int error)
{
    return error ? std::string(" -> failed (") + std::strerror(error) + ")" : " -> ok";
}

} // namespace

Driver::Opened Driver::open_watchdog(int flags, uint64_t owner, size_t limit)
{
    // The model's open is tried first, and its result goes to add as the open's error.
    LinuxWatchdog &wd = controller_.linux_watchdog();
    // One opener at a time, this process included: the model refuses a
    // second open whoever asks.
    const Opened o = add({Kind::watchdog, 0, flags, 0, {}, owner}, wd.open(), limit);
    // add gives EMFILE with no handle when the owner's limit turns the open away after the model
    // let it through; the model's open is undone then so the watchdog is not left held by no file.
    if (o.error == EMFILE && !o.handle)
        wd.close();
    if (tracing())
        note(Kind::watchdog, std::string("open ") + LinuxWatchdog::path + " " +
                                 trace::open_flags_text(flags) + outcome(o.error));
    return o;
}

int Driver::watchdog_ioctl(Handle handle, unsigned long code, int *arg)
{
    if (!file(handle, Kind::watchdog))
        return refuse_close(Kind::watchdog, 0);
    std::string line = code == WDIOC_SETTIMEOUT   ? "WDIOC_SETTIMEOUT"
                       : code == WDIOC_GETTIMEOUT ? "WDIOC_GETTIMEOUT"
                       : code == WDIOC_KEEPALIVE  ? "WDIOC_KEEPALIVE"
                                                  : "request " + std::to_string(code);
    // The timeout asked for is added before the call; after it, *arg is read again so the trace
    // shows the timeout the model left there.
    if (code == WDIOC_SETTIMEOUT && arg)
        line += " " + std::to_string(*arg);
    const int error = controller_.linux_watchdog().ioctl(code, arg);
    if (error)
        line += outcome(error);
    else if ((code == WDIOC_SETTIMEOUT || code == WDIOC_GETTIMEOUT) && arg)
        line += " -> timeout " + std::to_string(*arg) + " s";
    else
        line += " -> ok";
    // This line is noted even without tracing; note itself does nothing when no sink is set.
    note(Kind::watchdog, std::string(LinuxWatchdog::path) + " " + line);
    return error;
}

long Driver::watchdog_write(Handle handle, std::string_view bytes)
{
    if (!file(handle, Kind::watchdog))
        return -refuse_close(Kind::watchdog, 0);
    const long taken = controller_.linux_watchdog().write(bytes.data(), bytes.size());
    if (tracing())
        note(Kind::watchdog, std::string("write ") + LinuxWatchdog::path + " \"" +
                                 printable(bytes) + "\" -> " + std::to_string(taken));
    return taken;
}

Driver::Opened Driver::open_i2c(int adapter, int flags, uint64_t owner, size_t limit)
{
    // An adapter the board does not have has no device file.
    const int error = controller_.i2c().has_adapter(adapter) ? 0 : ENOENT;
    const Opened o = add({Kind::i2c, adapter, flags, 0, {}, owner}, error, limit);
    if (tracing())
        note(Kind::i2c, trace::describe_i2c_open(adapter, flags, o.error));
    return o;
}

int Driver::i2c_ioctl(Handle handle, unsigned long code, unsigned long value,
                      unsigned long *functions)
{
    OpenFile *f = file(handle, Kind::i2c);
    if (!f)
        return refuse_close(Kind::i2c, 0);
    unsigned long answer = 0;
    int error = 0;
    if (code == I2C_FUNCS) {
        // The answer is looked up even when the pointer is null, so the trace shows the functions
        // the program could not receive.
        answer = controller_.i2c().adapters().at(f->slot).functions;
        if (functions)
            *functions = answer;
        else
            error = EFAULT;
    } else if (code == I2C_SLAVE) {
        // The address is checked here but only used by later smbus transfers, through f->slave.
        if (I2cBus::valid_slave(value))
            f->slave = value;
        else
            error = EINVAL;
    } else {
        error = ENOTTY; // the adapter's driver knows no other request
    }
    if (tracing())
        note(Kind::i2c, trace::describe_i2c_ioctl(f->slot, code, value, answer, error));
    return error;
}

int Driver::smbus(Handle handle, trace::Smbus kind, uint8_t command, uint16_t data, uint8_t &read)
{
    // read is cleared first, so a caller sees 0 when the handle is not open.
    read = 0;
    const OpenFile *f = file(handle, Kind::i2c);
    if (!f)
        return refuse_close(Kind::i2c, 0);
    std::string why;
    const int error = controller_.i2c().transfer(f->slot, static_cast<int>(f->slave), kind, command,
                                                 data, read, why);
    if (tracing())
        note(Kind::i2c, trace::describe_smbus(f->slot, static_cast<int>(f->slave), kind, command,
                                              data, read, error, why));
    return error;
}

Driver::Opened Driver::open_spi(const std::string &path, int flags, uint64_t owner, size_t limit)
{
    // The path is kept in the file, so later requests look the device up again and may find it
    // gone (ENODEV).
    const int error = controller_.spi_memory(path) ? 0 : ENOENT;
    const Opened o = add({Kind::spi, 0, flags, 0, path, owner}, error, limit);
    if (tracing())
        note(Kind::spi, trace::describe_device_open(printable(path), flags, o.error));
    return o;
}

int Driver::spi_setting(Handle handle, unsigned long code, void *arg)
{
    const OpenFile *f = file(handle, Kind::spi);
    if (!f)
        return refuse_close(Kind::spi, 0);
    SpiMemory *memory = controller_.spi_memory(f->path);
    size_t size = 0;
    // size comes from the setting's name: 1 byte for mode or bits per word, 4 for the maximum
    // speed.
    const bool known = trace::spi_setting_name(code, &size) != nullptr;
    const bool write = _IOC_DIR(code) == _IOC_WRITE;
    uint32_t value = 0;
    // A written value is copied before the call and a read one after it, only on success, so the
    // trace shows the value on whichever side carries it.
    if (arg && write && known)
        std::memcpy(&value, arg, size);
    int error = 0;
    if (!memory)
        error = ENODEV; // the device went away under its open file
    else if (!known)
        error = ENOTTY;
    else
        error = memory->setting(code, arg);
    if (arg && !write && known && error == 0)
        std::memcpy(&value, arg, size);
    if (tracing())
        note(Kind::spi,
             trace::describe_spi_setting(std::string_view(f->path).substr(5), code, value, error));
    return error;
}

int Driver::spi_message(Handle handle, std::span<const spi_ioc_transfer> xfers,
                        const TxBytes &fetch_tx, std::vector<uint8_t> &rx)
{
    std::span<const uint8_t> tx;
    const OpenFile *f = file(handle, Kind::spi);
    if (!f) {
        note(Kind::spi, "spidev SPI_IOC_MESSAGE -> failed (Bad file descriptor): not open");
        return -EBADF;
    }
    SpiMemory *memory = controller_.spi_memory(f->path);
    int rc = 0;
    // rx is cleared even when the message fails, so a caller never sees an earlier message's
    // bytes.
    rx.clear();
    if (!memory) {
        rc = -ENODEV;
    } else if (!xfers.empty() && (rc = -memory->check(xfers)) == 0) {
        size_t tx_bytes = 0, rx_bytes = 0;
        SpiMemory::buffer_bytes(xfers, tx_bytes, rx_bytes);
        rx.assign(rx_bytes, 0);
        tx = fetch_tx();
        // The fetched bytes must total exactly what the transfers with transmit buffers name; any
        // other count is -EINVAL and the device is not asked.
        rc = tx.size() != tx_bytes ? -EINVAL : memory->message(xfers, tx, rx);
    }
    if (!tracing())
        return rc;
    // The trace shows each transfer with the bytes it carried.
    std::vector<trace::SpiTransferView> views;
    size_t ti = 0, ri = 0;
    for (const spi_ioc_transfer &t : xfers) {
        trace::SpiTransferView v{t.len,      nullptr,         nullptr,    t.delay_usecs,
                                 t.speed_hz, t.bits_per_word, t.cs_change};
        // Transmit bytes are shown only when they were fetched and cover this transfer; ti moves
        // past each transfer that has a transmit buffer either way.
        if (t.tx_buf && ti + t.len <= tx.size())
            v.tx = tx.data() + ti;
        ti += t.tx_buf ? t.len : 0;
        // Received bytes are shown only for a message that succeeded; a failed one points at an
        // empty literal, so the view still marks that a receive buffer was named.
        if (t.rx_buf && rc >= 0) {
            v.rx = rx.data() + ri;
            ri += t.len;
        } else if (t.rx_buf) {
            v.rx = reinterpret_cast<const uint8_t *>("");
        }
        views.push_back(v);
    }
    note(Kind::spi, trace::describe_spi_message(std::string_view(f->path).substr(5), views, rc,
                                                rc < 0 ? -rc : 0));
    return rc;
}

} // namespace pacsim
