// tick_irq_test: counts the backplane's periodic timer interrupts, delivered
// as SIGALRM through the interrupt device (slot 10), until the number given
// on the command line is reached; the exit status is the count modulo 500.
#include "common/slot_alarm.h"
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
    switch (slot_alarm::route(interrupt_device, sig_handler, &previous_action)) {
    case slot_alarm::Routed::no_action: std::puts("Failure of signal action."); return -1;
    case slot_alarm::Routed::refused:
        Close_Slot(interrupt_device);
        std::puts("Failure of signal condiction.");
        return -1;
    case slot_alarm::Routed::ok: break;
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
