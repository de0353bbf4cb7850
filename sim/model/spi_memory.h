// A serial memory on an SPI bus behind the Linux spidev driver
// ("/dev/spidevB.C"): the driver's settings and message checks, and the chip
// (MRAM or NOR flash, SPI NOR command set) that each message reaches under
// one chip select.
//
// The driver: SPI_IOC_WR/RD_MODE and WR/RD_BITS_PER_WORD (one byte) and
// WR/RD_MAX_SPEED_HZ (four bytes) store and read back the settings; the
// controller takes SPI modes 0 to 3, 8, 16 or 32 bits per word (0 means 8)
// and any speed above 0. A message is refused with EMSGSIZE when the
// transmit or the receive bytes of its transfers (each rounded up to 8
// bytes, as the driver lays them out) exceed the driver's buffer size
// `bufsiz`, with EINVAL for a transfer whose word size the controller does
// not take or that asks for dual or quad lines. A good message returns its
// total length.
//
// The chip: the first byte of a message is the command. Status register:
// bit 0 busy (never set: a write is done when the chip select rises), bit 1
// the write-enable latch (set by 0x06, cleared by 0x04 and, on a NOR chip,
// by each completed write or status write), bits 2 and 3 block protection
// (BP1:BP0 = 01 protects the upper quarter, 10 the upper half, 11 all) and
// bit 7 kept as written: 0x01 writes bits 2, 3 and 7 and needs the latch on
// both kinds. 0x03 reads and 0x02 writes at a 24-bit address that wraps at
// the chip's size. A NOR write needs the latch and programs bits from 1 to 0
// only (the new byte is ANDed in); an MRAM write needs no latch and stores
// the bytes. Bytes in a protected block are not written. 0xB9 puts the chip
// to sleep: every command but 0xAB (wake) is then ignored. Refused writes,
// ignored and unknown commands are noted with their reason and counted.
#pragma once

#include "sim/model/backed_memory.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

struct spi_ioc_transfer;

namespace pacsim {

class SpiMemory {
  public:
    enum class Kind { mram, nor };

    static constexpr uint32_t default_size = 64 * 1024;
    static constexpr uint32_t max_size = 16 * 1024 * 1024;
    // The library's messages carry 4 + 16384 bytes (16392 once each transfer
    // is rounded up); Linux's spidev has 4096 unless its bufsiz parameter is
    // raised.
    static constexpr uint32_t default_bufsiz = 32 * 1024;
    static constexpr uint32_t max_bufsiz = 64 * 1024;
    static constexpr uint32_t default_speed_hz = 10'000'000;
    static constexpr uint8_t writable_status = 0x8C;

    SpiMemory(int bus, int chip_select, Kind kind, uint32_t size, uint32_t bufsiz);
    SpiMemory(const SpiMemory &) = delete;
    SpiMemory &operator=(const SpiMemory &) = delete;

    // "/dev/spidev<bus>.<chip select>"
    const std::string &path() const { return path_; }
    // "spidev<bus>.<chip select>", as notes name it.
    std::string name() const { return path_.substr(5); }
    Kind kind() const { return kind_; }
    uint32_t bufsiz() const { return bufsiz_; }
    BackedMemory &memory() { return memory_; }
    const BackedMemory &memory() const { return memory_; }

    void set_notes(std::function<void(const std::string &)> notes) { notes_ = std::move(notes); }

    // A fault: the driver refuses this one of the six setting requests
    // (0: none) with `refuse_errno`.
    unsigned long refused_request = 0;
    int refuse_errno = 22; // EINVAL

    // One of the six setting requests; `arg` is its one- or four-byte value.
    // 0 or an errno value (ENOTTY for a request the driver does not know).
    int setting(unsigned long code, void *arg);

    // One SPI_IOC_MESSAGE: the transfers as the program filled them, the
    // bytes of every transfer with a transmit buffer one after another in
    // `tx`, and room for the bytes of every transfer with a receive buffer
    // one after another in `rx`. The total length, or minus an errno value.
    int message(std::span<const spi_ioc_transfer> transfers, std::span<const uint8_t> tx,
                std::span<uint8_t> rx);
    // What the driver makes of a message before it reaches the chip: 0, or
    // the errno value it refuses it with (the refusal is noted and counted).
    int check(std::span<const spi_ioc_transfer> transfers);
    // Bytes a message's transfers send from and receive into their buffers
    // (a message that passed `check` has at most `bufsiz` of each).
    static void buffer_bytes(std::span<const spi_ioc_transfer> transfers, size_t &tx, size_t &rx);

    uint8_t mode() const { return mode_; }
    uint8_t bits_per_word() const { return bits_; }
    uint32_t speed_hz() const { return speed_hz_; }
    uint8_t status() const { return status_; }
    bool asleep() const { return asleep_; }

    // What went wrong, for `pacsim show`.
    uint64_t refused_writes = 0;   // write and status-write commands that changed nothing
    uint64_t ignored_commands = 0; // commands sent while asleep
    uint64_t unknown_commands = 0;
    uint64_t refused_requests = 0; // settings and messages the driver turned down
    // The last write command: where it began, how many data bytes it took and
    // its first bytes.
    struct LastWrite {
        uint32_t address = 0;
        uint32_t count = 0;
        std::vector<uint8_t> head;
    } last_write;
    static constexpr size_t head_bytes = 16;

    // The chip on its own: a chip select, the bytes, the chip select's end.
    void select();
    uint8_t clock(uint8_t in);
    void deselect();

  private:
    void note(const std::string &text) const
    {
        if (notes_)
            notes_(name() + ": " + text);
    }
    bool protected_address(uint32_t address) const;
    bool supported_bits(uint8_t bits) const { return bits == 8 || bits == 16 || bits == 32; }

    std::string path_;
    Kind kind_;
    uint32_t bufsiz_;
    BackedMemory memory_;
    std::function<void(const std::string &)> notes_;

    uint8_t mode_ = 0;
    uint8_t bits_ = 8;
    uint32_t speed_hz_ = default_speed_hz;

    uint8_t status_ = 0;
    bool asleep_ = false;

    // The command in progress.
    size_t position_ = 0; // bytes since the chip select
    uint8_t opcode_ = 0;
    uint32_t address_ = 0;
    uint8_t value_ = 0;
    bool ignored_ = false;  // asleep: the command is ignored
    bool may_write_ = true; // the write command has what it needs
    uint32_t written_ = 0;
};

} // namespace pacsim
