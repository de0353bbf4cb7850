// The simulated controller: eleven slot devices (0 controller, 1-8 modules,
// 9 backplane, 10 interrupt device) behind the slot driver's requests, the
// board's own I/O ports and the Linux watchdog device.
#pragma once

#include "sim/model/backplane_lines.h"
#include "sim/model/board.h"
#include "sim/model/board_ports.h"
#include "sim/model/device.h"
#include "sim/model/i2c_eeprom.h"
#include "sim/model/linux_watchdog.h"
#include "sim/model/spi_memory.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace pacsim {

inline constexpr int slot_count = 11;

class Controller {
  public:
    Controller();
    // Devices report to the controller by address: it stays where it is.
    Controller(const Controller &) = delete;
    Controller &operator=(const Controller &) = delete;

    Board board;
    int platform() const { return platform_of(board); }

    // Slot devices. A missing device cannot be opened; a failing one opens
    // but refuses every request.
    Device &device(int slot) { return *devices_.at(slot); }
    void install(int slot, std::unique_ptr<Device> device);
    void set_missing(int slot, bool missing) { faults_.at(slot).missing = missing; }
    void set_failing(int slot, bool failing) { faults_.at(slot).failing = failing; }
    bool present(int slot) const { return valid(slot) && !faults_[slot].missing; }

    // Opening a slot device: 0, or an errno value.
    int open(int slot) const;

    // One slot-driver request; `words` holds the record (8 words, or 38 for
    // SLOT_GET_STATUS) and is answered in place. 0, or an errno value.
    int request(int slot, uint32_t code, std::span<uint32_t> words);

    // The board's x86 I/O ports and its Linux watchdog device.
    BoardPorts &ports() { return ports_; }
    // Port accesses refused for want of I/O privilege (counted by whoever
    // serves the process's port instructions).
    uint64_t unprivileged_port_accesses = 0;
    LinuxWatchdog &linux_watchdog() { return linux_watchdog_; }
    // The I2C adapters and their EEPROMs (write protection from the ports).
    I2cBus &i2c() { return i2c_; }

    // Serial memories behind spidev devices ("/dev/spidevB.C"), in the order
    // they were added; one per device path (adding one again replaces it).
    SpiMemory &add_spi_memory(int bus, int chip_select, SpiMemory::Kind kind, uint32_t size,
                              uint32_t bufsiz = SpiMemory::default_bufsiz);
    // The memory behind a device path, or nullptr.
    SpiMemory *spi_memory(const std::string &path);
    const std::vector<std::unique_ptr<SpiMemory>> &spi_memories() const { return spi_memories_; }

    // Looks at every watchdog of the board: one line for each that has run
    // out since the last look ("system watchdog ran out ...: the controller
    // would reset now").
    std::vector<std::string> run_out_watchdogs();
    // Whether any watchdog of the board is counting down.
    bool watchdog_running();

    // Fires a slot's interrupt line: the process registered for the slot
    // gets its signal. Returns false when nobody is registered, or when the
    // registered process is gone (its registration is dropped then).
    bool raise_interrupt(int slot);

    // The backplane's periodic interrupt: sends it to the process
    // registered on slot 10 when one is due, and tells how many
    // microseconds until the next is due (-1: none will come). A process
    // that still has the signal pending is not sent another (the two would
    // reach it as one): the model counts only what it sent.
    int64_t run_timer();

    // The lines between the backplane and the module slots.
    BackplaneLines &lines() { return lines_; }

    // What the devices report for a trace ("frame rejected: ..."), with the
    // slot they sit in (-1: the board's ports or its watchdog device);
    // nothing happens to the notes unless someone listens.
    std::function<void(int slot, const std::string &text)> log;
    void note(int slot, const std::string &text) const
    {
        if (log)
            log(slot, text);
    }

    // How signals leave the model; kill(2) unless a test replaces it.
    // False when the process is gone.
    std::function<bool(int pid, int signo)> send_signal;
    // Whether a process has the signal pending (from /proc/PID/status
    // unless a test replaces it).
    std::function<bool(int pid, int signo)> signal_pending;

    uint32_t selected_mask() const { return selected_; }

    // The clock of every device (real time unless a test sets its own).
    void set_clock(const Clock &clock);
    void use_real_clock() { set_clock(real_clock_); }
    const Clock &clock() const { return *clock_; }

    static bool valid(int slot) { return slot >= 0 && slot < slot_count; }

  private:
    // Connects the test fixtures to the backplane's lines and to their
    // slot's interrupt.
    void attach_fixtures();

    struct Faults {
        bool missing = false;
        bool failing = false;
    };
    struct Registration {
        int pid = 0;
        int signo = 0;
    };
    std::array<std::unique_ptr<Device>, slot_count> devices_;
    std::array<Faults, slot_count> faults_{};
    std::array<Registration, slot_count> signals_{};
    BackplaneLines lines_;
    uint32_t selected_ = 0;
    RealClock real_clock_;
    const Clock *clock_ = &real_clock_;
    BoardPorts ports_{board, clock_};
    LinuxWatchdog linux_watchdog_{board, clock_};
    I2cBus i2c_{clock_, [this] { return ports_.write_protect_high(); }};
    std::vector<std::unique_ptr<SpiMemory>> spi_memories_;
};

} // namespace pacsim
