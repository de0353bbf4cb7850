/*
 * Models the encoder's registers: reads of 1-3 give one byte of a counter chosen by its control
 * byte, and register 4 gives the index inputs. Writes to 0-2 store control bytes and clear a
 * counter while its reset bit is 0, and set_count() and move() wrap to 16 bits and leave a counter
 * in reset untouched.
 */
#include "sim/kinds/encoder/encoder_module.h"

#include "slot/module_catalogue.h"

namespace pacsim {

uint32_t EncoderModule::read(uint32_t reg) const
{
    if (reg >= 1 && reg <= axes) {
        const int axis = static_cast<int>(reg);
        const uint16_t c = count(axis);
        // A count of 0x1234 reads 0x12 with bit 0 set, as at power-up, and 0x34 with it clear.
        return (control(axis) & high_byte) ? c >> 8 : c & 0xff;
    }
    if (reg == axes + 1)
        return index_;
    return Module::read(reg);
}

void EncoderModule::write(uint32_t reg, uint32_t value)
{
    if (reg >= axes) {
        Module::write(reg, value);
        return;
    }
    // Register 0 is axis 1 here, while reads give axis 1 in register 1.
    control_[reg] = static_cast<uint8_t>(value);
    if (!(control_[reg] & reset_released))
        counts_[reg] = 0;
}

std::string EncoderModule::computed_register(uint32_t reg) const
{
    if (reg >= 1 && reg <= axes)
        return "register " + std::to_string(reg) + " shows counter " + std::to_string(reg);
    if (reg == axes + 1)
        return "register " + std::to_string(reg) + " shows the index inputs";
    return Module::computed_register(reg);
}

void EncoderModule::set_count(int axis, int64_t value)
{
    if (valid(axis) && !in_reset(axis))
        counts_[axis - 1] = wrap(value);
}

void EncoderModule::move(int axis, int64_t delta)
{
    if (valid(axis))
        set_count(axis, int64_t(counts_[axis - 1]) + wrap(delta));
}

uint16_t EncoderModule::count(int axis) const { return valid(axis) ? counts_[axis - 1] : 0; }

uint8_t EncoderModule::control(int axis) const { return valid(axis) ? control_[axis - 1] : 0; }

std::unique_ptr<Module> make_encoder_module(uint8_t id)
{
    namespace cat = slotio::catalogue;
    return cat::id_row(id).type == cat::encoder ? std::make_unique<EncoderModule>(id) : nullptr;
}

} // namespace pacsim
