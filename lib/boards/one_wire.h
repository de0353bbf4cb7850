// Board 5's 1-Wire line: the port bytes saved by a serial-number read, and
// the line's CRC-8.
#pragma once

#include <cstddef>
#include <cstdint>

namespace slotio {

// The direction and data port bytes read at the start of the last
// plat5_Fetch_ID; every later write changes only their bit 0.
extern uint32_t sndata_buf;
extern uint32_t sndir_buf;

// The 1-Wire CRC-8 (polynomial x^8 + x^5 + x^4 + 1, reflected: 0x8C) of
// `size` bytes from 0. A ROM whose last byte is the CRC of the seven before
// it gives 0.
constexpr uint8_t crc8_maxim(const unsigned char *bytes, size_t size)
{
    uint8_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc = static_cast<uint8_t>(crc ^ bytes[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint8_t>((crc >> 1) ^ 0x8C)
                            : static_cast<uint8_t>(crc >> 1);
    }
    return crc;
}

} // namespace slotio
