// The controller's I2C adapters ("/dev/i2c-N") and the serial EEPROMs on
// them, as i2c-dev and the chips show themselves to SMBus transfers.
//
// An adapter offers the SMBus functions of a PC's SMBus controller (quick,
// byte, byte data, word data) unless the scenario takes some away; a
// transfer it does not offer fails with EOPNOTSUPP, as the kernel's SMBus
// core answers.
//
// Two chip types:
//   24c02:  256 bytes, one address byte. Send-byte loads the address
//           pointer; write-byte-data writes the data byte at the command
//           address; write-word-data is a two-byte page write (low byte at
//           the command address, high byte at the next one, wrapping within
//           the chip's 8-byte page), as the chip takes any bytes after the
//           address.
//   24c512: 64 KiB, two address bytes. Write-byte-data loads the pointer
//           with command << 8 | data; write-word-data writes the word's high
//           byte at command << 8 | the word's low byte; a send-byte carries
//           only half an address: the chip acknowledges it and keeps its
//           pointer (noted).
// Receive-byte reads at the pointer and moves it on; a write leaves the
// pointer after the last byte written; both wrap at the chip's size.
//
// After a write a chip runs its write cycle (5 ms unless the scenario says
// otherwise) and acknowledges nothing meanwhile: every transfer to it fails
// with ENXIO, as a transfer to an address where no chip sits does.
//
// Write protection: the chips' WP pins hang on bit 5 of the GPIO bank at
// ports 0x7C/0x9C of the R3600 boards, which pull the line high: an
// undriven line protects the chips until the controller drives it low. On
// boards without that bank the pin is tied low (never protected). A
// protected write is acknowledged, changes nothing, starts no write cycle
// and is counted and noted.
#pragma once

#include "sim/model/backed_memory.h"
#include "sim/model/clock.h"
#include "trace/request_names.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace pacsim {

using SmbusTransfer = slotio::trace::Smbus;

class EepromChip {
  public:
    enum class Type { c24c02, c24c512 };
    static constexpr int64_t default_write_cycle_us = 5000;

    EepromChip(int address, Type type, int64_t write_cycle_us);

    int address() const { return address_; }
    Type type() const { return type_; }
    const char *type_name() const { return type_ == Type::c24c02 ? "24c02" : "24c512"; }
    size_t size() const { return memory_.size(); }
    int64_t write_cycle_us() const { return write_cycle_us_; }

    BackedMemory &memory() { return memory_; }
    const BackedMemory &memory() const { return memory_; }
    uint16_t pointer() const { return pointer_; }
    bool busy(int64_t now) const { return now < busy_until_; }
    uint64_t protected_writes() const { return protected_writes_; }
    // Each address written with its latest byte, for `pacsim show`.
    const std::map<uint16_t, uint8_t> &written() const { return written_; }

    // One transfer the chip acknowledged; `read` gets a received byte. What
    // the chip made of it, when worth a note, goes to `why`.
    void take(SmbusTransfer t, uint8_t command, uint16_t data, bool protect, int64_t now,
              uint8_t &read, std::string &why);

    // Type names of the scenario ("24c02", "24c512").
    static bool type_of(std::string_view name, Type &type);

  private:
    void write(uint16_t at, uint8_t value);
    uint16_t wrap(uint32_t a) const { return static_cast<uint16_t>(a % size()); }

    int address_;
    Type type_;
    int64_t write_cycle_us_;
    BackedMemory memory_;
    uint16_t pointer_ = 0;
    int64_t busy_until_ = 0;
    uint64_t protected_writes_ = 0;
    std::map<uint16_t, uint8_t> written_;
};

class I2cBus {
  public:
    // A PC SMBus controller's functions (linux/i2c.h bits).
    static const unsigned long default_functions;
    // The SMBus functions a scenario may take away, by name
    // ("smbus_read_word_data"), and their bits.
    static bool function_of(std::string_view name, unsigned long &bit);
    static std::string function_names(unsigned long bits);

    struct Adapter {
        unsigned long functions = default_functions;
        std::map<int, std::unique_ptr<EepromChip>> chips; // by address
    };

    I2cBus(const Clock *const &clock, std::function<bool()> write_protected)
        : clock_(clock), write_protected_(std::move(write_protected))
    {
    }
    void set_notes(std::function<void(const std::string &)> notes) { notes_ = std::move(notes); }

    // The adapter number of an i2c-dev path "/dev/i2c-N" (N 0 to 255), else -1.
    static int adapter_of_path(std::string_view path);
    // Whether I2C_SLAVE takes `address`: i2c-dev accepts 0 to 0x7F for a
    // 7-bit slave and refuses anything else with EINVAL.
    static bool valid_slave(unsigned long address) { return address <= 0x7F; }

    Adapter &add_adapter(int number) { return adapters_[number]; }
    bool has_adapter(int number) const { return adapters_.contains(number); }
    const std::map<int, Adapter> &adapters() const { return adapters_; }
    // nullptr when the adapter has no chip at `address`.
    EepromChip *chip(int adapter, int address);
    EepromChip &add_chip(int adapter, int address, EepromChip::Type type,
                         int64_t write_cycle_us = EepromChip::default_write_cycle_us);

    // One SMBus transfer on `adapter` to `address`: 0 or an errno value
    // (ENODEV no adapter, EOPNOTSUPP function not offered, ENXIO no
    // acknowledge). `read` gets a received byte; `why` says what happened
    // when a trace should show more than the result.
    int transfer(int adapter, int address, SmbusTransfer t, uint8_t command, uint16_t data,
                 uint8_t &read, std::string &why);

    bool write_protected() const { return write_protected_ && write_protected_(); }

  private:
    void note(const std::string &text) const
    {
        if (notes_)
            notes_(text);
    }

    const Clock *const &clock_;
    std::function<bool()> write_protected_;
    std::function<void(const std::string &)> notes_;
    std::map<int, Adapter> adapters_;
};

} // namespace pacsim
