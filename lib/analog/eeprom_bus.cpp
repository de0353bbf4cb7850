// The analog module's 93C46 EEPROM, bit-banged through two module registers:
// register 0 drives CS (bit 1), SK (bit 2) and DI (bit 3), register 3 shows DO
// in bit 6. Register 0 cannot be read back, so every wire change updates the
// slot's image and writes the whole byte: one request per wire change.
// Instruction bytes, addresses and data travel least significant bit first.
#include "analog/analog_state.h"
#include "slot/request.h"

namespace slotio::analog {

std::array<uint8_t, table_slots> Data93C46 = [] {
    std::array<uint8_t, table_slots> image{};
    image.fill(image_start);
    return image;
}();
std::array<uint8_t, table_slots> _OPcode{};

namespace {

constexpr uint8_t cs_bit = 0x02;
constexpr uint8_t sk_bit = 0x04;
constexpr uint8_t di_bit = 0x08;
constexpr uint8_t do_bit = 0x40;

constexpr int line_reg = 0;
constexpr int status_reg = 3;

// Programming cycle: DO reads made before the chip counts as busy.
constexpr int ready_polls = 2550;

// Instruction bytes: the two opcode bits in bits 0-1, the address above them.
constexpr uint8_t op_read = 1;
constexpr uint8_t op_write = 2;
constexpr uint8_t op_erase = 3;
constexpr uint8_t op_write_enable = 12;
constexpr uint8_t op_write_disable = 0;

// The byte is eight bits wide: an address above 63 loses its high bits.
constexpr uint8_t instruction(int address, uint8_t op)
{
    return static_cast<uint8_t>(static_cast<unsigned>(address) * 4u + op);
}

void drive(int slot, int reg, uint8_t bit, bool high)
{
    if (!module_slot(slot))
        return;
    uint8_t &image = Data93C46[slot];
    image = high ? static_cast<uint8_t>(image | bit) : static_cast<uint8_t>(image & ~bit);
    detail::write_value(slot, SLOT_WRITE_REG, static_cast<uint32_t>(reg), image);
}

void shift_out(int slot, unsigned data, int bits)
{
    for (int i = 0; i < bits; ++i) {
        if ((data >> i) & 1u)
            SetDI(slot, line_reg);
        else
            ClrDI(slot, line_reg);
        SetClock(slot, line_reg);
    }
}

// Sends the frame for `op` and leaves CS high.
void frame(int slot, uint8_t op)
{
    _OPcode[slot] = op;
    I4031_OPcode(slot);
}

// The end of a write or erase: wait for the chip, drop CS either way.
int finish_programming(int slot)
{
    const int ready = I4031_ReadEnd(slot);
    ClrCS(slot, line_reg);
    return ready;
}

} // namespace

} // namespace slotio::analog

using namespace slotio;
using namespace slotio::analog;

extern "C" {

void ClrCS(int slot, int reg) { drive(slot, reg, cs_bit, false); }
void SetCS(int slot, int reg) { drive(slot, reg, cs_bit, true); }
void ClrSK(int slot, int reg) { drive(slot, reg, sk_bit, false); }
void SetSK(int slot, int reg) { drive(slot, reg, sk_bit, true); }
void ClrDI(int slot, int reg) { drive(slot, reg, di_bit, false); }
void SetDI(int slot, int reg) { drive(slot, reg, di_bit, true); }

void SetClock(int slot, int reg)
{
    SetSK(slot, reg);
    ClrSK(slot, reg);
}

int GetDO(int slot, int reg)
{
    if (!module_slot(slot))
        return 0;
    return static_cast<int>(detail::read_value(slot, SLOT_READ_REG, static_cast<uint32_t>(reg)) &
                            do_bit);
}

void I4031_OPcode(int slot)
{
    if (!module_slot(slot))
        return;
    SetCS(slot, line_reg);
    ClrDI(slot, line_reg);
    SetClock(slot, line_reg);
    SetDI(slot, line_reg); // start bit
    SetClock(slot, line_reg);
    I4031_WrData8(slot);
}

void I4031_WrData8(int slot)
{
    if (!module_slot(slot))
        return;
    shift_out(slot, _OPcode[slot], 8);
}

void I4031_WrData16(int slot, int data)
{
    if (!module_slot(slot))
        return;
    shift_out(slot, static_cast<unsigned>(data), 16);
}

int I4031_Read2Byte(int slot)
{
    if (!module_slot(slot))
        return 0;
    int word = 0;
    for (int i = 0; i < 16; ++i) {
        SetClock(slot, line_reg);
        if (GetDO(slot, status_reg))
            word |= 1 << i;
    }
    return word;
}

int I4031_ReadEnd(int slot)
{
    if (!module_slot(slot))
        return 0;
    ClrCS(slot, line_reg);
    SetClock(slot, line_reg);
    SetCS(slot, line_reg);
    for (int i = 0; i < ready_polls; ++i)
        if (GetDO(slot, status_reg))
            return 1;
    return 0;
}

int I4031_EE_Read(int slot, int address)
{
    if (!module_slot(slot))
        return 0;
    frame(slot, instruction(address, op_read));
    // The chip answers a dummy 0 before the word; a high line means no word.
    if (GetDO(slot, status_reg)) {
        ClrCS(slot, line_reg);
        return 0;
    }
    const int word = I4031_Read2Byte(slot);
    ClrCS(slot, line_reg);
    return word;
}

int I4031_EE_Write(int slot, int address, int data)
{
    if (!module_slot(slot))
        return 0;
    frame(slot, instruction(address, op_write));
    I4031_WrData16(slot, data);
    return finish_programming(slot);
}

int I4031_EE_Erease(int slot, int /*unused*/, int address)
{
    if (!module_slot(slot))
        return 0;
    frame(slot, instruction(address, op_erase));
    return finish_programming(slot);
}

void I4031_EE_WriteEnable(int slot)
{
    if (!module_slot(slot))
        return;
    frame(slot, op_write_enable);
    ClrCS(slot, line_reg);
}

void I4031_EE_WriteDisable(int slot, int /*unused*/)
{
    if (!module_slot(slot))
        return;
    frame(slot, op_write_disable);
    ClrCS(slot, line_reg);
}

} // extern "C"
