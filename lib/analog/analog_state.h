// The analog input module's process-wide state: the image of register 0 that
// drives the EEPROM wires, the pending instruction byte, and the current
// calibration selection. The calibration tables themselves are public
// (Gain4031H, Offset4031H in slotio.h).
#pragma once

#include <array>
#include <cstdint>

namespace slotio::analog {

inline constexpr int table_slots = 9;        // slot numbers 0 to 8 index the tables
inline constexpr int gain_codes = 5;         // gain codes 0 to 4
inline constexpr uint8_t image_start = 0x12; // CS and bit 4 set, SK and DI clear

// Modules sit in slots 1 to 8; no other number reaches a table or the driver.
constexpr bool module_slot(int slot) { return slot >= 1 && slot <= 8; }
constexpr bool valid_gain(int gain) { return gain >= 0 && gain < gain_codes; }

// Register 0 as last written by the EEPROM line primitives, per slot.
extern std::array<uint8_t, table_slots> Data93C46;
// The instruction byte the next frame shifts out, per slot.
extern std::array<uint8_t, table_slots> _OPcode;

// The calibration pair and gain code of the last selection, on any slot.
extern uint16_t ActGain;
extern int16_t ActOffset;
extern int16_t I4031H_CurGainMode;

// Selects channel and gain on a module slot (1 to 8) with a gain code 0 to 4
// and starts one conversion; the caller has checked both.
void select_input(int slot, int channel, int gain, int mode);

// One conversion on a module slot: -8192 to 8191, or 0 on time-out.
int convert(int slot);

// The number of samples a block call stores: count, at most 32786, and none
// without a buffer.
unsigned block_length(unsigned count, const int *buffer);

// Back to a fresh process: images 0x12, instruction bytes, tables and the
// selection 0.
void reset_state();

} // namespace slotio::analog
