// A controller with a module of each kind that pacsim's control commands
// act on, for the tests of the commands and of the socket protocol.
#pragma once

#include "sim/model/controller.h"
#include "sim/model/modules.h"

#include <sstream>
#include <string>
#include <string_view>

namespace slotio_test {

inline constexpr int input_slot = 1;   // 4042, 8 inputs, inverted
inline constexpr int output_slot = 2;  // 4061, 8 outputs
inline constexpr int io_slot = 3;      // 4063, 16 inputs (inverted) / 16 outputs
inline constexpr int motion_slot = 4;  // 4053
inline constexpr int encoder_slot = 5; // 4052
inline constexpr int wide_slot = 6;    // 4058, 32 inputs
inline constexpr int relay_slot = 7;   // 4060, 8 relays
inline constexpr int analog_slot = 8;  // 4031, 16 analog inputs

inline void install_module_set(pacsim::Controller &controller)
{
    constexpr uint8_t ids[] = {0x03, 0x0f, 0x1b, 0x0e, 0x0d, 0x09, 0x2b, 0x35};
    for (int slot = 1; slot <= 8; ++slot)
        controller.install(slot, pacsim::make_module(ids[slot - 1]));
    // No signal leaves the model: a registration names any process.
    controller.send_signal = [](int, int) { return true; };
}

// A control command that would write a file outside the directory the
// command runs in ("svg SLOT FILE" with a slash in it): tests and fuzz
// targets run the commands in a directory of their own and skip these.
inline bool writes_outside_cwd(std::string_view command)
{
    std::istringstream in{std::string(command)};
    std::string first;
    in >> first;
    return first == "svg" && command.find('/') != std::string_view::npos;
}

} // namespace slotio_test
