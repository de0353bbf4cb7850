// The numbers of `pacsim set` words and `show` lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pacsim {

// An unsigned number up to `max`: decimal, 0x.. or 0...
bool number(const std::string &text, uint32_t max, uint32_t &out);

// A signed number of any size that fits 64 bits: decimal, 0x.. or 0...
bool signed_number(const std::string &text, int64_t &out);

// A module slot, 1 to 8.
bool module_slot(const std::string &text, int &slot);

// What follows the first `n` words of `text`, without the spaces before it.
std::string_view after_words(std::string_view text, int n);

// `value` in hexadecimal with as many digits as `width_bits` takes: "0x00ff".
std::string hex(uint32_t value, int width_bits);

} // namespace pacsim
