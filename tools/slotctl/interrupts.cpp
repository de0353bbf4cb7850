/*
 * Signal handlers only set two flags that the watching loops poll: stop_requested and
 * take_interrupt can turn true only after install_signal_handlers has run, and nap gives way early
 * when a signal lands.
 */
#include "interrupts.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <sys/time.h>

namespace slotctl {

namespace {

volatile std::sig_atomic_t stop_flag = 0;
volatile std::sig_atomic_t alarm_flag = 0;

void on_stop(int) { stop_flag = 1; }
void on_alarm(int) { alarm_flag = 1; }

void handle(int signo, void (*handler)(int))
{
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(signo, &sa, nullptr);
}

} // namespace

void install_signal_handlers()
{
    handle(SIGINT, on_stop);
    handle(SIGTERM, on_stop);
    handle(SIGALRM, on_alarm);
}

bool stop_requested() { return stop_flag != 0; }

bool take_interrupt()
{
    if (!alarm_flag)
        return false;
    // The flag is cleared before returning true, so several alarms that come between two polls
    // count as one interrupt.
    alarm_flag = 0;
    return true;
}

void nap(unsigned ms)
{
    const timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    nanosleep(&t, nullptr); // a signal cuts it short: the loop looks at once
}

std::string timestamp()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    tm local{};
    localtime_r(&tv.tv_sec, &local);
    char text[64];
    // strftime returns the number of characters it wrote, so the microseconds, zero-padded to six
    // digits, go right after the seconds.
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    std::snprintf(text + n, sizeof text - n, ".%06ld", static_cast<long>(tv.tv_usec));
    return text;
}

} // namespace slotctl
