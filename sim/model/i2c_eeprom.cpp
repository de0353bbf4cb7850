/*
 * Routes SMBus transfers to simulated EEPROM chips. I2cBus::transfer checks, in order, the
 * adapter, the function the transfer needs, the chip at the address and the chip's write cycle,
 * then hands the transfer to EepromChip::take. take reads the command and data according to the
 * chip type, either moving the address pointer or writing bytes, and after a write sets
 * busy_until_. The clock is held as a reference to a pointer, so the bus reads whichever clock
 * that pointer holds at each transfer.
 */
#include "sim/model/i2c_eeprom.h"
#include "sim/model/hex_text.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <linux/i2c.h>

namespace pacsim {
namespace {

struct NamedFunction {
    const char *name;
    unsigned long bit;
};
// Lists the names a scenario may use; a bit without an entry here is neither accepted by
// function_of nor printed by function_names.
constexpr NamedFunction functions[] = {
    {"smbus_quick", I2C_FUNC_SMBUS_QUICK},
    {"smbus_read_byte", I2C_FUNC_SMBUS_READ_BYTE},
    {"smbus_write_byte", I2C_FUNC_SMBUS_WRITE_BYTE},
    {"smbus_read_byte_data", I2C_FUNC_SMBUS_READ_BYTE_DATA},
    {"smbus_write_byte_data", I2C_FUNC_SMBUS_WRITE_BYTE_DATA},
    {"smbus_read_word_data", I2C_FUNC_SMBUS_READ_WORD_DATA},
    {"smbus_write_word_data", I2C_FUNC_SMBUS_WRITE_WORD_DATA},
};

// Gives the one function bit each transfer needs; a value outside the switch gives 0, which no
// adapter's functions can match.
unsigned long needed(SmbusTransfer t)
{
    switch (t) {
    case SmbusTransfer::read_byte: return I2C_FUNC_SMBUS_READ_BYTE;
    case SmbusTransfer::write_byte: return I2C_FUNC_SMBUS_WRITE_BYTE;
    case SmbusTransfer::write_byte_data: return I2C_FUNC_SMBUS_WRITE_BYTE_DATA;
    case SmbusTransfer::write_word_data: return I2C_FUNC_SMBUS_WRITE_WORD_DATA;
    }
    return 0;
}

} // namespace

// The combined BYTE bits cover both the read-byte and the write-byte function.
const unsigned long I2cBus::default_functions = I2C_FUNC_SMBUS_QUICK | I2C_FUNC_SMBUS_BYTE |
                                                I2C_FUNC_SMBUS_BYTE_DATA | I2C_FUNC_SMBUS_WORD_DATA;

bool I2cBus::function_of(std::string_view name, unsigned long &bit)
{
    for (const NamedFunction &f : functions)
        if (name == f.name) {
            bit = f.bit;
            return true;
        }
    return false;
}

std::string I2cBus::function_names(unsigned long bits)
{
    std::string out;
    // Names come out in table order, separated by spaces; bits of 0 give "".
    for (const NamedFunction &f : functions)
        if (bits & f.bit)
            out += (out.empty() ? "" : " ") + std::string(f.name);
    return out;
}

int I2cBus::adapter_of_path(std::string_view path)
{
    return slotio::trace::i2c_adapter_of_path(path);
}

EepromChip *I2cBus::chip(int adapter, int address)
{
    const auto a = adapters_.find(adapter);
    if (a == adapters_.end())
        return nullptr;
    const auto c = a->second.chips.find(address);
    return c == a->second.chips.end() ? nullptr : c->second.get();
}

EepromChip &I2cBus::add_chip(int adapter, int address, EepromChip::Type type,
                             int64_t write_cycle_us)
{
    // operator[] creates a missing adapter with the default functions, and a chip already at this
    // address is replaced together with its memory.
    auto &slot = adapters_[adapter].chips[address];
    slot = std::make_unique<EepromChip>(address, type, write_cycle_us);
    return *slot;
}

int I2cBus::transfer(int adapter, int address, SmbusTransfer t, uint8_t command, uint16_t data,
                     uint8_t &read, std::string &why)
{
    const auto a = adapters_.find(adapter);
    if (a == adapters_.end())
        return ENODEV;
    // This check comes before the chip lookup, so a missing function reports EOPNOTSUPP even where
    // no chip sits.
    if ((a->second.functions & needed(t)) == 0) {
        why = "the adapter does not offer " + function_names(needed(t));
        note("i2c-" + std::to_string(adapter) + ": " + why);
        return EOPNOTSUPP;
    }
    EepromChip *c = chip(adapter, address);
    if (!c) {
        why = "no chip at " + hex_text(static_cast<unsigned>(address), 2) + " acknowledges";
        return ENXIO;
    }
    // A busy chip answers with the same ENXIO as an absent one.
    const int64_t now = clock_->now_us();
    if (c->busy(now)) {
        why = "chip busy in its write cycle, no acknowledge";
        return ENXIO;
    }
    // The write-protect state is read on each transfer, and a refused write still returns 0
    // because the chip acknowledged it.
    c->take(t, command, data, write_protected(), now, read, why);
    if (!why.empty())
        note("i2c-" + std::to_string(adapter) + " " + hex_text(static_cast<unsigned>(address), 2) +
             ": " + why);
    return 0;
}

EepromChip::EepromChip(int address, Type type, int64_t write_cycle_us)
    : address_(address), type_(type), write_cycle_us_(write_cycle_us),
      memory_(type == Type::c24c02 ? 256 : 65536, 0xFF)
{
}

bool EepromChip::type_of(std::string_view name, Type &type)
{
    if (name == "24c02")
        type = Type::c24c02;
    else if (name == "24c512")
        type = Type::c24c512;
    else
        return false;
    return true;
}

void EepromChip::write(uint16_t at, uint8_t value)
{
    memory_.set(at, value);
    // written_ keeps only the latest byte for each address.
    written_[at] = value;
}

void EepromChip::take(SmbusTransfer t, uint8_t command, uint16_t data, bool protect, int64_t now,
                      uint8_t &read, std::string &why)
{
    const bool small = type_ == Type::c24c02;
    // The bytes a write carries after its address, and where they go.
    uint16_t at = 0;
    uint8_t bytes[2] = {};
    int count = 0;
    switch (t) {
    case SmbusTransfer::read_byte:
        read = memory_.get(pointer_);
        // wrap keeps the pointer within the chip: 255 on a 24c02 moves on to 0.
        pointer_ = wrap(pointer_ + 1u);
        return;
    case SmbusTransfer::write_byte:
        if (small)
            pointer_ = command;
        else
            why = "send-byte to a 24c512 carries one address byte of two: pointer kept at " +
                  hex_text(pointer_, 4);
        return;
    case SmbusTransfer::write_byte_data:
        if (!small) {
            // Command 0x12 with data 0x34 sets the pointer to 0x1234 and writes nothing.
            pointer_ = static_cast<uint16_t>(command << 8 | (data & 0xFF));
            return;
        }
        at = command;
        bytes[0] = static_cast<uint8_t>(data);
        count = 1;
        break;
    case SmbusTransfer::write_word_data:
        if (small) {
            at = command;
            bytes[0] = static_cast<uint8_t>(data & 0xFF);
            bytes[1] = static_cast<uint8_t>(data >> 8);
            count = 2;
            why = "write-word-data to a 24c02: a two-byte page write at " + hex_text(command, 2);
        } else {
            // Command 0x12 with data 0xAB34 writes 0xAB at 0x1234.
            at = static_cast<uint16_t>(command << 8 | (data & 0xFF));
            bytes[0] = static_cast<uint8_t>(data >> 8);
            count = 1;
        }
        break;
    }
    // A protected write still moves the pointer past the bytes, as a real write would, but starts
    // no write cycle.
    if (protect) {
        ++protected_writes_;
        why = "write at " + hex_text(at, small ? 2 : 4) + " refused: write-protect line high";
        pointer_ = wrap(at + static_cast<uint32_t>(count));
        return;
    }
    // A page write wraps within the 24c02's 8-byte page.
    uint16_t last = at;
    for (int i = 0; i < count; ++i) {
        // On a 24c02, two bytes at 0x07 land at 0x07 and 0x00, and the pointer ends at 0x01.
        last = small ? static_cast<uint16_t>((at & ~7u) | ((at + i) & 7u)) : at;
        write(last, bytes[i]);
    }
    pointer_ = wrap(last + 1u);
    // Only a completed write starts the busy period.
    busy_until_ = now + write_cycle_us_;
}

} // namespace pacsim
