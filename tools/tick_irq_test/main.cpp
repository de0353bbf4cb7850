// tick_irq_test: counts the backplane's periodic timer interrupts, delivered
// as SIGALRM through the interrupt device (slot 10), until the number given
// on the command line is reached; the exit status is the count modulo 500.
#include "slotio.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

namespace {

constexpr int interrupt_device = 10, backplane = 9;
// The timer set-up registers of the backplane, in the order they are written.
constexpr int timer_regs[] = {17, 19, 16, 18};
constexpr unsigned char timer_start = 12, timer_stop = 0;
constexpr int timer_reset_reg = 34;

volatile sig_atomic_t sig_counter = 0;
struct sigaction previous_action;

void sig_handler(int) { sig_counter = sig_counter + 1; }

// A count the loop can reach: decimal digits only, at most INT_MAX. A sign,
// letters or nothing would make the loop end at once or never.
bool is_count(const char *text)
{
    const size_t n = std::strlen(text);
    if (n == 0 || n > 10 || std::strspn(text, "0123456789") != n)
        return false;
    return std::strtoll(text, nullptr, 10) <= INT32_MAX;
}

void write_timer(unsigned char value)
{
    for (int reg : timer_regs)
        outb(backplane, reg, value);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 || !is_count(argv[1])) {
        std::puts("Usage: ./tick_irq_test 100");
        return -1;
    }
    for (int slot : {interrupt_device, backplane}) {
        if (Open_Slot(slot) != 0) {
            std::printf("open Slot %d failed!\n", slot);
            return -1;
        }
    }
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = sig_handler;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGALRM);
    action.sa_flags = 0;
    if (sigaction(SIGALRM, &action, &previous_action) < 0) {
        std::puts("Failure of signal action.");
        return -1;
    }
    if (setSignal(interrupt_device, SIGALRM, static_cast<int>(getpid())) != 0) {
        Close_Slot(interrupt_device);
        sigaction(SIGALRM, &previous_action, nullptr);
        std::puts("Failure of signal condiction.");
        return -1;
    }
    write_timer(timer_start);
    // Busy: the handler does the counting.
    while (static_cast<uint32_t>(std::atoi(argv[1])) > static_cast<uint32_t>(sig_counter)) {
    }
    write_timer(timer_stop);
    outb(backplane, timer_reset_reg, 0);
    Close_Slot(interrupt_device);
    Close_Slot(backplane);
    sigaction(SIGALRM, &previous_action, nullptr);
    return static_cast<int>(static_cast<uint32_t>(sig_counter) % 500u);
}
