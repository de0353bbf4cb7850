// The signals of slotctl's watching verbs: Ctrl-C (SIGINT) or SIGTERM ends
// the loop cleanly, SIGALRM is a slot's interrupt. The handlers only set
// flags; the loops poll them.
#pragma once

#include <string>

namespace slotctl {

// Installs the handlers of SIGINT, SIGTERM and SIGALRM.
void install_signal_handlers();

// Whether Ctrl-C or SIGTERM came.
bool stop_requested();

// Whether SIGALRM came since the last call (and clears the flag).
bool take_interrupt();

// Sleeps `ms` milliseconds or until a signal comes.
void nap(unsigned ms);

// The local time now, "2026-12-12T21:30:00.123456".
std::string timestamp();

} // namespace slotctl
