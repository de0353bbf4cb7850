// A slot's interrupt delivered to this process as SIGALRM, for the tools that
// count interrupts (tick_irq_test, slotbus_test).
#pragma once

#include "slotio.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace slot_alarm {

enum class Routed { ok, no_action, refused };

// Installs `handler` for SIGALRM (with SIGALRM blocked while it runs),
// keeping the action before in `saved`, then asks the slot's driver to send
// its interrupts to this process. When the driver refuses, the action before
// is put back; closing the slot is the caller's.
inline Routed route(int slot, void (*handler)(int), struct sigaction *saved)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGALRM);
    action.sa_flags = 0;
    if (sigaction(SIGALRM, &action, saved) < 0)
        return Routed::no_action;
    if (setSignal(slot, SIGALRM, static_cast<int>(getpid())) != 0) {
        sigaction(SIGALRM, saved, nullptr);
        return Routed::refused;
    }
    return Routed::ok;
}

} // namespace slot_alarm
