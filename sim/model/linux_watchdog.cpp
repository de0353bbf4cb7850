/*
 * Models the E38 board's Linux watchdog device as an open, write, ioctl and close sequence over
 * one Countdown timed by the shared clock. open starts the countdown. write and WDIOC_KEEPALIVE
 * reload it while it runs, and WDIOC_SETTIMEOUT restarts it with a new length. close stops it only
 * when the last write held a "V". Refused opens and requests bump the refused counter and go out
 * through the notes callback.
 */
#include "sim/model/linux_watchdog.h"

#include <cerrno>
#include <cstring>
#include <linux/watchdog.h>

namespace pacsim {

bool LinuxWatchdog::exists() const
{
    // All three must hold: the E38 platform, the board's device flag and its loaded-module flag.
    return platform_of(board_) == platform_e38 && board_.watchdog_device && board_.watchdog_module;
}

int LinuxWatchdog::open()
{
    if (!exists())
        return ENOENT;
    // A second open while the first is still held is refused and counted, and the running
    // countdown is left untouched.
    if (open_) {
        ++refused_;
        note("open /dev/watchdog refused: it is open already (one opener at a time)");
        return EBUSY;
    }
    open_ = true;
    // A fresh open forgets any "V" written under an earlier opener.
    magic_ = false;
    // Opening starts the watchdog; one that ran out starts afresh.
    countdown_.start(clock_->now_us(), int64_t{timeout_s_} * 1000000);
    return 0;
}

long LinuxWatchdog::write(const void *data, unsigned long size)
{
    const char *bytes = static_cast<const char *>(data);
    // Only the latest write decides the magic close: a "V" anywhere in it arms it, and a later
    // write without one disarms it again.
    magic_ = false;
    for (unsigned long i = 0; i < size; ++i)
        if (bytes[i] == 'V')
            magic_ = true;
    // Any write is a keep-alive too.
    if (countdown_.state() == Countdown::State::running)
        countdown_.reload(clock_->now_us());
    return static_cast<long>(size);
}

int LinuxWatchdog::ioctl(unsigned long code, void *arg)
{
    switch (code) {
    case WDIOC_KEEPALIVE:
        if (countdown_.state() == Countdown::State::running)
            countdown_.reload(clock_->now_us());
        return 0;
    case WDIOC_SETTIMEOUT: {
        if (!arg)
            return EFAULT;
        int seconds = 0;
        std::memcpy(&seconds, arg, sizeof seconds);
        if (seconds < min_timeout_s || seconds > max_timeout_s) {
            ++refused_;
            note("WDIOC_SETTIMEOUT " + std::to_string(seconds) + " refused: the timeout is " +
                 std::to_string(min_timeout_s) + " to " + std::to_string(max_timeout_s) + " s");
            return EINVAL;
        }
        timeout_s_ = seconds;
        // A valid timeout restarts the countdown from now, even when it was stopped or had run
        // out; 10 s becomes 10,000,000 µs.
        countdown_.start(clock_->now_us(), int64_t{seconds} * 1000000);
        // The accepted value is written back through arg as the request's int.
        std::memcpy(arg, &timeout_s_, sizeof timeout_s_);
        return 0;
    }
    case WDIOC_GETTIMEOUT:
        if (!arg)
            return EFAULT;
        std::memcpy(arg, &timeout_s_, sizeof timeout_s_);
        return 0;
    default:
        ++refused_;
        note("watchdog request " + std::to_string(code) + " refused: not known");
        return ENOTTY;
    }
}

void LinuxWatchdog::close()
{
    if (!open_)
        return;
    open_ = false;
    // With the magic armed the countdown stops; otherwise it keeps counting with nobody holding
    // the device, so run_out can still report it.
    if (magic_) {
        countdown_.stop();
    } else if (countdown_.state() == Countdown::State::running) {
        note("/dev/watchdog closed without the magic \"V\": the watchdog keeps running");
    }
    magic_ = false;
}

} // namespace pacsim
