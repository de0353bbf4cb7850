// In-process simulator backend for unit tests: the test owns a Controller
// model, an InProcess object installs itself as the library's seam for its
// lifetime and records every request, every opened path and every shell
// command that reaches the machine.
#pragma once

#include "sim/driver/driver.h"
#include "sim/model/clock.h"
#include "sim/model/controller.h"
#include "sim/model/sim_root.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <linux/spi/spidev.h>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pacsim {

struct TraceEntry {
    int slot; // -1 for a descriptor that is no slot
    uint32_t code;
    std::array<uint32_t, 8> sent;   // the record as the library filled it
    std::array<uint32_t, 8> answer; // the record after the request
    int error;                      // 0, or the errno value of a failed request
    std::string refused;            // why the driver refused it ("" when it did not)
};

// One x86 port access, or the privilege request before it.
struct PortEntry {
    enum Kind { iopl, in, out } kind;
    unsigned port;       // iopl: the level asked for
    unsigned value;      // in: the byte read; out: the byte written; iopl: 0 or errno
    std::string refused; // why the access did not reach the ports ("" when it did)
};

struct OpenEntry {
    std::string path;
    int flags;
    int result; // descriptor or -1
};

// One request that reached a spidev device. A setting request keeps the
// value written or read back; a message keeps each transfer's record as the
// program filled it and the bytes it carried each way.
struct SpiTransferEntry {
    spi_ioc_transfer record;
    std::vector<uint8_t> tx; // the bytes sent (none without a transmit buffer)
    std::vector<uint8_t> rx; // the bytes received (none without a receive buffer)
};
struct SpiEntry {
    std::string device; // "/dev/spidev0.0"
    unsigned long code;
    uint32_t value; // setting requests
    std::vector<SpiTransferEntry> transfers;
    int result; // what ioctl returned
    int error;  // 0, or the errno value of a failed request
};

class InProcess {
  public:
    explicit InProcess(Controller &controller);
    ~InProcess();
    InProcess(const InProcess &) = delete;
    InProcess &operator=(const InProcess &) = delete;

    Controller &controller;
    const SimRoot &root() const { return root_; }

    // Virtual time: every slot request takes `request_time_us`, and the
    // library's sleeps advance it by what they ask for.
    VirtualClock clock;
    int64_t request_time_us = 1;
    int64_t slept_us = 0; // total of the library's sleeps

    // Keep the request trace (tests that make millions of requests turn it off).
    bool tracing = true;

    std::vector<TraceEntry> trace; // slot requests in order
    // Every decision of the simulated drivers, one line each, as pacsim's
    // trace writes them (without its "pid N: ").
    std::vector<std::string> lines;
    std::vector<OpenEntry> opens;      // open calls in order
    std::vector<std::string> commands; // shell commands as the library gave them
    std::vector<PortEntry> ports;      // iopl and port accesses in order
    // What reached /dev/watchdog: "open", "open refused (...)",
    // "write \"V\"", "WDIOC_SETTIMEOUT 4", "WDIOC_KEEPALIVE", "close".
    std::vector<std::string> watchdog;
    // What reached the I2C adapters ("/dev/i2c-N"), one trace line each:
    // "open /dev/i2c-0 O_RDWR -> ok", "i2c-0 I2C_SLAVE 0x50 -> ok",
    // "i2c-0 0x50 SMBUS_WRITE_BYTE byte=0x34 -> ok", "close /dev/i2c-0".
    std::vector<std::string> i2c;
    int syncs = 0; // sync calls
    // Every setting request and message that reached a spidev device.
    std::vector<SpiEntry> spi;

    // The I/O privilege level the process holds (iopl raises it).
    int io_level = 0;

    // Faults: shell commands cannot be started (popen returns NULL and
    // system -1).
    bool commands_fail = false;
    // When not negative: how many more commands start; the ones after fail
    // as above.
    int commands_that_start = -1;

    void clear()
    {
        trace.clear();
        opens.clear();
        commands.clear();
        ports.clear();
        watchdog.clear();
        i2c.clear();
        spi.clear();
        lines.clear();
        syncs = 0;
    }

    // Port writes only, as (port, value) pairs in order.
    std::vector<std::pair<unsigned, unsigned>> port_writes() const;

    // Readable form of the trace, one request a line.
    std::string trace_text() const;

    // Slot of a descriptor handed out by this backend, or -1 (also for one
    // of a device that is no slot).
    int slot_of(int fd) const;

    // Brings proc/uptime up to the clock: the scenario's uptime plus the
    // time since the simulator started.
    void write_uptime() const;

  private:
    bool command_fails(); // counts the command against commands_that_start

    // Streams of commands that the model carries out itself (setport).
    std::vector<FILE *> model_streams_;
    int64_t start_us_ = 0; // the clock at start: /proc/uptime counts from here
    SimRoot root_;
    // The simulated drivers, which know the open files; a descriptor of
    // this backend names one of them.
    Driver driver_;
    std::map<int, Driver::Handle> descriptors_; // by descriptor number
    int next_fd_ = 1000;
    const void *previous_ = nullptr;

    friend struct InProcessOps;
};

} // namespace pacsim
