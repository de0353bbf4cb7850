// The messages between a sim-flavour program and pacsim, over a Unix
// SOCK_SEQPACKET socket: one request message, one reply message.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pacsim::wire {

// A device opened with op_open (or op_watchdog_open, op_i2c_open,
// op_spi_open) is known to pacsim by the handle its reply carries, as a
// driver knows an open file; the reply's words[0] names the pacsim instance
// that gave it. Handles are pacsim's, not a connection's: any connection may
// name one (a forked child, a second thread, a signal handler each ask on a
// connection of their own), and pacsim checks each request against the flags
// the device was opened with. A device lives as long as the connection it
// was opened on (the sim-flavour library opens each device on a connection
// of its own, whose descriptor is the program's descriptor of the device): a
// close names the handle and releases the device when that connection has
// ended (the last descriptor of it is closed) or is the one asking; else the
// device stays open for the processes that still hold it.
enum Op : uint32_t {
    // pid, words[0..1] = the I/O privilege level the process was
    // granted and the instance that granted it -> text: the simulated root
    // directory, code = the instance
    op_hello = 1,
    op_open = 2,    // slot, flags, pid -> error, opened, words[0]
    op_close = 3,   // slot, handle -> error
    op_request = 4, // slot, code, handle, words -> error, words
    op_raise = 5,   // slot: fire the slot's interrupt -> error (0, or ESRCH)
    op_control = 6, // text: a command of `pacsim set`/`show` -> error, text to print
    // The board's x86 I/O ports. The I/O privilege level is the process's:
    // pacsim grants it on one connection, and the process's later
    // connections say in their hello that they have it.
    // A port access carries the program's own time, in microseconds from
    // its start, as two words (low word first): the sum of the waits it
    // asked for (nanosleep, usleep) plus port_access_us for each port
    // access. The board's 1-Wire chip sees the line on that time rather
    // than on pacsim's clock, so that a program timing the line with its
    // waits is read as on an idle machine however busy the host is. An
    // access without the time words is stamped with pacsim's clock.
    op_iopl = 7,     // code = level, pid -> error
    op_port_in = 8,  // code = port, words[0..1] = time -> error, code = the byte read
    op_port_out = 9, // code = port, words[0] = byte, words[1..2] = time -> error
    // The Linux watchdog device "/dev/watchdog": one opener at a time; when
    // its last descriptor goes without a close (the process ended), pacsim
    // closes it as the kernel does. The requests name the handle.
    op_watchdog_open = 10,  // flags, pid -> error, opened, words[0]
    op_watchdog_ioctl = 11, // code = request, words[0] = its int -> error, words[0]
    op_watchdog_write = 12, // slot = byte count, text = bytes -> error, code = bytes taken
    op_watchdog_close = 13, // -> error
    // Brings the simulated root's "/proc/uptime" up to date before a read.
    op_uptime = 14, // -> error
    // I2C adapters "/dev/i2c-N" (i2c-dev): a descriptor names its adapter
    // and the slave address I2C_SLAVE selected on it, as the kernel's does.
    op_i2c_open = 15,  // slot = adapter, flags, pid -> error, opened,
                       // words[0]
    op_i2c_close = 16, // handle -> error
    // words[0..1] = the request's argument (an unsigned long, low word
    // first: the address of I2C_SLAVE) -> error, words[0..1] (I2C_FUNCS:
    // the adapter's functions)
    op_i2c_ioctl = 17, // code = request, handle
    // code = the transfer (slotio::trace::Smbus), words[0] = command byte,
    // words[1] = data -> error, code = the byte received
    op_i2c_smbus = 18, // handle
    // A spidev device "/dev/spidevB.C", known by the handle its open's reply
    // carries, as a slot device is.
    op_spi_open = 20,    // flags, pid, text = path -> error, opened,
                         // words[0]
    op_spi_close = 21,   // handle -> error
    op_spi_setting = 22, // handle, code = request, words[0] = value -> error, words[0]
    // One SPI_IOC_MESSAGE, in a frame of its own that may be longer than a
    // Message (see SpiFrame) -> error, code = the message's length, then
    // the bytes received for each transfer with a receive buffer.
    op_spi_message = 23,
};

struct Message {
    uint32_t op;
    // The slot; the adapter of op_i2c_open; a count (the bytes of
    // op_watchdog_write, the transfers of op_spi_message).
    int32_t slot;
    union {
        // The request's code, port, privilege level or SMBus transfer; in a
        // reply, the byte read or a count.
        uint32_t code;
        uint32_t flags;  // an open's request: the open flags
        uint32_t opened; // an open's reply: the handle of the device opened
    };
    union {
        int32_t pid;    // a hello's, an open's and an iopl's request: the sender's process id
        int32_t handle; // a request on an open device, and its close: the device's handle
        int32_t error;  // every reply: 0 or an errno value
    };
    union {
        uint32_t words[38];
        char text[8192]; // NUL-terminated; a control answer may run to many lines
    };
};

inline constexpr size_t header_size = offsetof(Message, words);
inline constexpr size_t request_size = header_size + 8 * sizeof(uint32_t);
inline constexpr size_t status_size = header_size + 38 * sizeof(uint32_t);

// An op_spi_message frame: the header (handle, slot = number of
// transfers, code = the request code), the transfer records as the program
// filled them (tx_buf and rx_buf only say whether the transfer has the
// buffer), then the bytes of every transmit buffer one after another. A
// message whose transmit bytes exceed spi_max_data goes without them: the
// driver refuses it for its size before it would need them.
inline constexpr size_t spi_max_transfers = 511; // SPI_IOC_MESSAGE's size field
inline constexpr size_t spi_transfer_size = 32;  // sizeof(struct spi_ioc_transfer)
inline constexpr size_t spi_max_data = 64 * 1024;
inline constexpr size_t spi_frame_max =
    header_size + spi_max_transfers * spi_transfer_size + spi_max_data;
inline constexpr size_t spi_reply_max = header_size + spi_max_data;

// What one port access adds to the program's own time, in microseconds.
inline constexpr uint64_t port_access_us = 1;

// Environment variable naming the socket of the running pacsim.
inline constexpr const char *socket_env = "PACSIM_SOCKET";
// Set by `pacsim run` for its command: the simulated root directory.
inline constexpr const char *root_env = "PACSIM_ROOT";

// The socket a `pacsim serve` uses when neither the command line nor the
// environment names one: "/tmp/pacsim-<uid>.sock".
const char *default_socket_path();

} // namespace pacsim::wire
