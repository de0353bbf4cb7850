// Commands that change or show a running simulated controller, sent with
// `pacsim set ...` and `pacsim show` to a `pacsim serve`.
#pragma once

#include "sim/model/controller.h"
#include "sim/model/sim_root.h"

#include <string>
#include <string_view>

namespace pacsim {

// Carries out one command:
//   "inputs SLOT VALUE"        the active inputs of a digital module
//   "register SLOT REG VALUE"  a register as the device shows it
//   "series 4000|5000"         removes or creates the 5000-series marker file
//   "count SLOT AXIS VALUE"    an encoder counter (any integer, taken modulo 65536)
//   "move SLOT AXIS DELTA"     adds to an encoder counter, wrapping
//   "index SLOT BITS"          the index inputs of an encoder module (0 to 255)
//   "svg SLOT FILE"            writes the path of a motion module as SVG to FILE
//                              (as pacsim sees it: give an absolute name)
//   "rotary N"                 the rotary switch, 0 to 15
//   "dip N"                    the DIP switch (backplane register 1), 0 to 255
//   "battery good|low"         the battery sensor (R3600 and E38 boards)
//   "show"                     one line per slot: module, outputs, inputs; then
//                              the board: LEDs, switches, battery, watchdogs,
//                              timer, login service
// Returns the text to print; `ok` false with an error message.
std::string control(Controller &controller, const SimRoot &root, std::string_view command,
                    bool &ok);

// One line per module slot, e.g. "slot 3: 4057 (ID 0x1f) outputs 0x00ff",
// "slot 4: 4053 (ID 0x0e) position (1000, -300), 62 segments, 0 frames rejected",
// "slot 8: 4052 (ID 0x0d) counts 0x0000 0x1234 0xffff index 0x05".
std::string describe_slots(Controller &controller, const SimRoot &root);

// The board's lines of `show`: LEDs lit, rotary and DIP switches, battery,
// the state of each watchdog the board has, the timer and the services
// `systemctl` was told to start or stop, e.g. "rotary switch: 5",
// "/dev/watchdog: open, running, 3.20 s left of 4.00 s".
std::string describe_board(Controller &controller, const SimRoot &root);

// The `show` lines of the I2C adapters and their EEPROMs (none without adapters).
std::string describe_i2c(Controller &controller);

} // namespace pacsim
