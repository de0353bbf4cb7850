// The E38 board's Linux watchdog device "/dev/watchdog" (the iTCO_wdt
// driver): one opener at a time; opening starts it with the default
// timeout; WDIOC_SETTIMEOUT takes 4 to 1023 seconds and reloads it;
// WDIOC_KEEPALIVE reloads it; a close after "V" was written stops it (the
// magic close), any other close leaves it running. The device exists only
// when the board has it and the iTCO_wdt module is loaded.
#pragma once

#include "sim/model/board.h"
#include "sim/model/clock.h"
#include "sim/model/countdown.h"

#include <functional>
#include <string>

namespace pacsim {

class LinuxWatchdog {
  public:
    static constexpr const char *path = "/dev/watchdog";
    static constexpr int default_timeout_s = 30;
    static constexpr int min_timeout_s = 4, max_timeout_s = 1023;

    LinuxWatchdog(const Board &board, const Clock *const &clock) : board_(board), clock_(clock) {}

    void set_notes(std::function<void(const std::string &)> notes) { notes_ = std::move(notes); }

    bool exists() const;
    bool is_open() const { return open_; }

    // 0 or an errno value (ENOENT: no device; EBUSY: already open).
    int open();
    // Bytes written; a "V" among them arms the magic close.
    long write(const void *data, unsigned long size);
    // WDIOC_SETTIMEOUT and WDIOC_KEEPALIVE (and WDIOC_GETTIMEOUT); 0 or an
    // errno value. `arg` is the int the request passes.
    int ioctl(unsigned long code, void *arg);
    void close();

    int timeout_s() const { return timeout_s_; }
    const Countdown &countdown() const { return countdown_; }
    bool run_out() { return countdown_.run_out(clock_->now_us()); }

    // Opens and requests the device refused (each also noted).
    uint64_t refused() const { return refused_; }

  private:
    void note(const std::string &text) const
    {
        if (notes_)
            notes_(text);
    }

    const Board &board_;
    const Clock *const &clock_;
    std::function<void(const std::string &)> notes_;
    bool open_ = false;
    bool magic_ = false;
    int timeout_s_ = default_timeout_s;
    uint64_t refused_ = 0;
    Countdown countdown_;
};

} // namespace pacsim
