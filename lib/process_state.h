// The library's process-wide state, all of it, in one place: tests and fuzz
// targets run many cases in one process and put the state back to a fresh
// process's between them. A subsystem that keeps state of its own adds its
// reset to reset_process_state().
#pragma once

namespace slotio {

// Closes the serial ports the library opened and forgets the slots it
// opened, the board it found, the watchdog device it holds, whether a
// refused iopl was reported, the card table, the motion driver's globals
// and the COM port table.
void reset_process_state();

} // namespace slotio
