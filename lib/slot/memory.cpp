// The controller's battery-backed SRAM and its EEPROM: one request on the
// controller device (slot 0) per byte.
#include "slot/request.h"

namespace slotio {
namespace {

constexpr int controller_slot = 0;

// An EEPROM request carries the address whole in `reg` and split into its
// high and low byte; bits above 15 reach `reg` only.
SlotRequest eeprom_request(int address)
{
    const auto a = static_cast<uint32_t>(address);
    SlotRequest r{};
    r.reg = a;
    r.aux = 0;
    r.hi = (a >> 8) & 0xffu;
    r.lo = a & 0xffu;
    return r;
}

} // namespace
} // namespace slotio

using namespace slotio;

extern "C" {

int Read_SRAM(int address)
{
    return static_cast<int>(
        detail::read_value(controller_slot, SLOT_READ_SRAM, static_cast<uint32_t>(address)));
}

void Write_SRAM(int address, unsigned char data)
{
    detail::write_value(controller_slot, SLOT_WRITE_SRAM, static_cast<uint32_t>(address), data);
}

int Read_EEP(int block, int address)
{
    (void)block; // the driver takes no block number
    SlotRequest r = eeprom_request(address);
    return detail::request(controller_slot, SLOT_READ_EEP, &r) == 0 ? static_cast<int>(r.value) : 0;
}

void Write_EEP(int block, int address, unsigned char data)
{
    (void)block;
    SlotRequest r = eeprom_request(address);
    r.value = data;
    detail::request(controller_slot, SLOT_WRITE_EEP, &r);
}

void Enable_EEP(void)
{
    SlotRequest r{};
    detail::request(controller_slot, SLOT_EEP_WRITE_ENABLE, &r);
}

void Disable_EEP(void)
{
    SlotRequest r{};
    detail::request(controller_slot, SLOT_EEP_WRITE_DISABLE, &r);
}

} // extern "C"
