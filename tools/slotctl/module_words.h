// What slotctl says about a module slot: the module's kind in words and the
// registers a dump reads when none are named.
#pragma once

#include <cstdint>
#include <vector>

namespace slotctl {

// The kind of module GetModuleType names, in words ("digital input"):
// "empty" for 0, "unknown" for a code beyond the catalogue (4000).
const char *type_words(int type);

// The registers that the device in `slot` decodes for a byte read, in
// ascending order, as far as its ID byte tells (module slots 1 to 8): a
// digital module its ID and input registers 0 to 4, the analog input module
// 4031 its ID, result and status registers and its variant register 8, the
// encoder 0 to 4, the motion module 0 to 2, the slot test fixture 0, 1 and
// 4. Slots 0, 9 and 10, empty slots and modules the catalogue does not
// describe: 0 to 15.
std::vector<unsigned> decoded_registers(int slot, uint8_t id);

// The number of outputs of the module with this ID byte (8, 16 or 32), or 0
// for a module without outputs.
int output_width(uint8_t id);

// The inputs of the module with this ID byte (8, 16 or 32), or 0 for a
// module without inputs; `inverted` tells whether they read inverted.
int input_width(uint8_t id, bool *inverted = nullptr);

// Whether the ID byte is that of the analog input module 4031, the encoder
// module.
bool is_analog_4031(uint8_t id);
bool is_encoder(uint8_t id);

} // namespace slotctl
