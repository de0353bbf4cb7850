/*
 * Defines the card table and resets every record to zero.
 */
#include "slot/card_table.h"
#include "process_state.h"

namespace slotio {

std::array<CardRecord, card_count> card{};
const StateReset card_reset([] { card = {}; });

} // namespace slotio
