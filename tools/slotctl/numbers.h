// Numbers on slotctl's command line, read as every program of verbs reads
// them (common/numbers.h), and numbers in slotctl's output.
#pragma once

#include "common/numbers.h"

#include <cstdint>
#include <string>

namespace slotctl {

using command_line::Number;
using command_line::number_problem;
using command_line::parse_number;

// "0x" and `value` in hex, at least `digits` digits: hex_text(0xf0, 4) is
// "0x00f0".
std::string hex_text(uint64_t value, int digits);

} // namespace slotctl
