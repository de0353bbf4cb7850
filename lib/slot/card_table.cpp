#include "slot/card_table.h"

namespace slotio {

std::array<CardRecord, card_count> card{};

} // namespace slotio
