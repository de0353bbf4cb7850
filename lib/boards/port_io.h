// State of the R3600 boards' port back-end that outlives one routine.
#pragma once

namespace slotio {

// Set once a refused iopl has been reported on standard error: the report
// is made once per process, however many routines find the ports closed.
extern bool iopl_refusal_reported;

// Raises the I/O privilege level. When the process may not, no port may be
// touched: the first refusal is reported on standard error, later ones are
// silent.
bool raise_io_privilege();

} // namespace slotio
