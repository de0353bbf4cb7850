// The slot tests of slotbus_test, each on one module slot holding a slot
// test fixture (model 4045), with the backplane (slot 9) open. Each prints
// a line for every check that fails and returns its error count; the
// interrupt test returns -1 when it cannot set up its signal.
#pragma once

#include <csignal>

// SIGALRM signals received since the process started; the handler only counts.
extern volatile sig_atomic_t sig_counter;
void sig_handler(int signo);

// The periodic timer signal reaches the module (bit 5 of its register 1).
int Timerout_check(int slot);
// The 8-bit data bus carries 0x00, 0xFF, 0x55 and 0xAA and their complements.
int I4045_8bit_databus(int slot);
// The backplane drives the module's reset pin pair and both start pins.
int I4045_pin_status(int slot);
// Ten pulses of the module's interrupt line arrive as ten signals. Counts
// over the whole run: every slot tested so far must have given ten.
int I4045_Interrupt(int slot);
// True when the last I4045_Interrupt closed its slot (setSignal refused).
bool interrupt_test_closed_slot();
// The backplane's 32-bit tick counter never runs backwards over 30 samples.
int CPLD_tickcount();

// Not run by the main sequence:
// The module's name through COM port 1 ("4045-S<slot - 1>").
int I4045_module_name(int slot);
// The module's trigger pin shows in backplane register 33 and goes again.
int I4045_trigger_test(int slot);
// Writes and reads back five words on the 16-bit register 2 and prints them.
void I4045_16bit_databus(int slot);
