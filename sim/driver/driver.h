// The simulated kernel drivers: what the slot driver, the watchdog driver,
// i2c-dev, spidev and the processor's port instructions decide for a
// program, on one controller model. pacsim's server and the in-process seam
// both go through it, so that a request is decided, and traced, the same way
// whichever of them carries it.
//
// An open device is an open file known by its handle, with the flags it was
// opened with; a request names the handle. Who holds a file (a connection of
// pacsim's, or the in-process seam) is the caller's business: an opener is an
// id, and the caller lets the file go when its last holder closes it.
//
// Every decision is one trace line, in one shape ("open /dev/slot9 O_RDWR ->
// ok", "/dev/watchdog WDIOC_KEEPALIVE -> ok", ...), handed to the trace sink
// when one is set; without one no line is even put together.
#pragma once

#include "sim/model/controller.h"
#include "trace/request_names.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <linux/spi/spidev.h>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pacsim {

class Driver {
  public:
    using Handle = uint32_t;                            // 0 is no file
    enum class Kind { slot, watchdog, i2c, spi, port }; // port: no file, the port lines

    struct OpenFile {
        Kind kind = Kind::slot;
        int slot = 0;            // the slot, or the I2C adapter
        int flags = 0;           // as passed to open
        unsigned long slave = 0; // I2C: the address I2C_SLAVE selected
        std::string path = {};   // spidev: the device path
        uint64_t owner = 0;      // who opened it (the caller's id)
    };
    // An open's outcome: 0 and the new file's handle, or an errno value.
    struct Opened {
        int error = 0;
        Handle handle = 0;
    };
    // A slot request's outcome: the slot the handle names (-1 when it names
    // none), 0 or an errno value, and why the driver refused it ("" when it
    // did not).
    struct Answered {
        int slot = -1;
        int error = 0;
        std::string refused = {};
    };

    static constexpr size_t no_limit = std::numeric_limits<size_t>::max();

    explicit Driver(Controller &controller) : controller_(controller) {}
    Driver(const Driver &) = delete;
    Driver &operator=(const Driver &) = delete;

    using Sink = std::function<void(Kind kind, const std::string &line)>;
    void set_trace(Sink sink) { sink_ = std::move(sink); }
    bool tracing() const { return static_cast<bool>(sink_); }

    // Opens. `owner` may hold `limit` files at once: one more is EMFILE.
    Opened open_slot(int slot, int flags, uint64_t owner = 0, size_t limit = no_limit);
    Opened open_watchdog(int flags, uint64_t owner = 0, size_t limit = no_limit);
    Opened open_i2c(int adapter, int flags, uint64_t owner = 0, size_t limit = no_limit);
    Opened open_spi(const std::string &path, int flags, uint64_t owner = 0,
                    size_t limit = no_limit);

    // The open file of `handle` if it is one of `kind`.
    OpenFile *file(Handle handle, Kind kind);
    const OpenFile *file(Handle handle) const;
    // Every open file, by handle; how many `owner` holds.
    const std::unordered_map<Handle, OpenFile> &files() const { return files_; }
    size_t held_by(uint64_t owner) const
    {
        const auto it = held_.find(owner);
        return it == held_.end() ? 0 : it->second;
    }

    // The device goes: its last descriptor was closed, or with `ended` its
    // last holder ended without a close (the kernel closes it then: the
    // watchdog keeps running without its "V"). False when not open.
    bool release(Handle handle, bool ended = false);
    // A close of a handle that names no open file of `kind` (`slot`: the
    // slot the caller named): traced, EBADF.
    int refuse_close(Kind kind, int slot);
    // The line a close of `f` is traced with.
    static std::string close_line(const OpenFile &f);

    // A slot request on a slot device: `words` is the record (38 words for
    // SLOT_GET_STATUS, 8 for the others), answered in place. A request the
    // slot driver does not know is ENOTTY; one the open mode does not allow,
    // or on a handle that is no slot device, EBADF (the trace names
    // `named_slot` then, the slot the caller thought it had open).
    Answered slot_request(Handle handle, uint32_t code, std::span<uint32_t> words,
                          int named_slot = -1);

    // The watchdog device: WDIOC_* with the request's int (null: none
    // came), and a write of `bytes`: how many it took, or -errno.
    int watchdog_ioctl(Handle handle, unsigned long code, int *arg);
    long watchdog_write(Handle handle, std::string_view bytes);

    // i2c-dev: I2C_FUNCS puts the adapter's functions into `*functions`
    // (null: EFAULT, the program's buffer cannot be written), I2C_SLAVE
    // takes `value` as the address; anything else is ENOTTY.
    int i2c_ioctl(Handle handle, unsigned long code, unsigned long value, unsigned long *functions);
    // One SMBus transfer with the address I2C_SLAVE selected.
    int smbus(Handle handle, slotio::trace::Smbus kind, uint8_t command, uint16_t data,
              uint8_t &read);

    // spidev: a setting request (`arg` holds the value to write, or takes
    // the value read: as many bytes as the setting has); a message of
    // `xfers`, whose received bytes go to `rx`: its length, or -errno.
    // The transmit bytes, one transfer's after another, are fetched with
    // `tx` once the message has passed the driver's checks, as the driver
    // copies them from the program only then.
    using TxBytes = std::function<std::span<const uint8_t>()>;
    int spi_setting(Handle handle, unsigned long code, void *arg);
    int spi_message(Handle handle, std::span<const spi_ioc_transfer> xfers, const TxBytes &tx,
                    std::vector<uint8_t> &rx);

    // The I/O privilege of a process whose level is `io_level`: iopl(level)
    // sets it or gives EINVAL/EPERM. A port instruction without level 3
    // faults (the process would be killed): it is refused, counted and
    // traced, and a read gives 0xFF. `refused` tells which happened.
    int iopl(int level, int &io_level);
    uint8_t port_in(int io_level, uint16_t port, bool &refused);
    bool port_out(int io_level, uint8_t value, uint16_t port); // false: refused

  private:
    Opened add(OpenFile f, int error, size_t limit);
    void note(Kind kind, const std::string &line) const
    {
        if (sink_)
            sink_(kind, line);
    }

    Controller &controller_;
    Sink sink_;
    std::unordered_map<Handle, OpenFile> files_;
    std::unordered_map<uint64_t, size_t> held_; // files by owner
    Handle next_handle_ = 1;
};

// Bytes as a trace shows them: printable ASCII as it is, the rest as \xNN,
// a quote and a backslash escaped.
std::string printable(std::string_view bytes);

} // namespace pacsim
