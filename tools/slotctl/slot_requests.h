// Register requests that tell a refused request from a value: the library's
// inb/inw read 0 for both, which a register tool must not show as a value.
#pragma once

#include <cstdint>
#include <string>

namespace slotctl {

// Reads a byte (or a 16-bit word) register of an open slot into `value`;
// "" on success, else the driver's reason.
std::string read_register(int slot, unsigned reg, bool word, uint32_t &value);

// Writes a byte (or word) register; "" on success, else the reason.
std::string write_register(int slot, unsigned reg, bool word, uint32_t value);

// The module's ID byte (register 0 of a module slot); throws DeviceError
// when the read is refused.
uint8_t module_id(int slot);

// "slot 3 holds a 4057 digital output module" or "slot 3 is empty", for a
// complaint about a verb the module cannot do.
std::string describe_module(int slot);

} // namespace slotctl
