// Internal calls of the SPI memory back-end (not in the public header).
#pragma once

#include <cstddef>

namespace slotio {

// Chip opcodes of the serial memory's command set.
namespace spi_opcode {
inline constexpr unsigned char write_status = 0x01;
inline constexpr unsigned char write = 0x02;
inline constexpr unsigned char read = 0x03;
inline constexpr unsigned char write_disable = 0x04;
inline constexpr unsigned char read_status = 0x05;
inline constexpr unsigned char write_enable = 0x06;
inline constexpr unsigned char wake = 0xAB;
inline constexpr unsigned char sleep = 0xB9;
} // namespace spi_opcode

// Bytes moved per message by spinor_read and spinor_write.
inline constexpr int spi_chunk = 16384;
// The delay after the data of an MRAM write, in microseconds.
inline constexpr unsigned spi_write_delay_us = 5;

// One transfer of one byte, the opcode, receiving nothing.
int spinor_command(int fd, unsigned char opcode);

// Write disable (0x04): clears the chip's write-enable latch.
int spinor_wrdi(int fd);

} // namespace slotio
