// Internal frame writer of the motion driver.
#pragma once

#include <array>
#include <cstdint>

namespace slotio::motion {

using Params = std::array<uint8_t, 8>;

// How a wait for FIFO_READY ended.
enum class Wait {
    ready, // the module showed FIFO_READY
    gone,  // the slot refused a status read
    idle,  // the FIFO stayed full while the module showed no work
};

// Writes one byte into the card's FIFO after the double ready wait; the byte
// is written only when both waits ended ready.
Wait put_byte(int card_no, uint8_t byte);

// put_byte for a byte of its own: a byte given up is counted and reported
// once on standard error.
bool put_single_byte(int card_no, uint8_t byte);

// Writes one command frame twice. False when the frame was abandoned part
// way (counted, and reported once on standard error); its remaining bytes
// are not written (the module discards the broken frame by its checks).
bool send_frame(int card_no, uint8_t code, const Params &params);

// Advances the frame sequence number: 1 to 80, then 1 again.
void advance_workno();

// Puts the interpolation engine's globals back to their start values.
void reset_engine();

} // namespace slotio::motion
