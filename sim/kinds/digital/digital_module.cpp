/*
 * Models digital modules from their catalogue row: the constructor takes input width and inversion
 * (only for input and input/output types) and output width, read() turns the active inputs into
 * level bytes in registers 1-4, write() latches output bytes 0-3, and other_request() reads those
 * latches back. Other registers and requests go to Module.
 */
#include "sim/kinds/digital/digital_module.h"

#include "slot/module_catalogue.h"
#include "slotio.h"

namespace pacsim {

namespace cat = slotio::catalogue;

namespace {

bool is_digital(uint32_t type)
{
    return type == cat::digital_input || type == cat::digital_output || type == cat::digital_io ||
           type == cat::relay_output;
}

} // namespace

DigitalModule::DigitalModule(uint8_t id) : Module(id)
{
    const cat::IdRow row = cat::id_row(id);
    if (row.type == cat::digital_input || row.type == cat::digital_io) {
        const uint32_t format = cat::input_format(id);
        input_width_ = cat::input_width(format);
        inverted_ = cat::inputs_inverted(format);
    }
    output_width_ = cat::output_width(row.model, row.type);
}

uint32_t DigitalModule::outputs() const
{
    // outputs_[3] is widened before the shift because a byte promotes to int, and 0x80 << 24 would
    // not fit in it.
    return outputs_[0] | outputs_[1] << 8 | outputs_[2] << 16 | uint32_t(outputs_[3]) << 24;
}

uint32_t DigitalModule::read(uint32_t reg) const
{
    if (reg >= 1 && reg <= 4 && input_width_ > 0) {
        const int byte = static_cast<int>(reg) - 1;
        if (byte * 8 >= input_width_)
            return 0; // no such inputs on this module
        // Width 32 is set apart because 1u << 32 is undefined. With width 8, inverted, and input 0
        // active, ~0x01 & 0xff gives 0xfe in register 1.
        const uint32_t all = input_width_ == 32 ? 0xffffffffu : (1u << input_width_) - 1;
        const uint32_t levels = (inverted_ ? ~active_ : active_) & all;
        return (levels >> (8 * byte)) & 0xff;
    }
    return Module::read(reg);
}

void DigitalModule::write(uint32_t reg, uint32_t value)
{
    if (reg <= 3) {
        // Bytes beyond the output width are dropped, not passed to Module::write.
        if (static_cast<int>(reg) * 8 < output_width_)
            outputs_[reg] = static_cast<uint8_t>(value);
        return;
    }
    Module::write(reg, value);
}

std::string DigitalModule::computed_register(uint32_t reg) const
{
    if (reg >= 1 && reg <= 4 && input_width_ > 0)
        return "register " + std::to_string(reg) + " shows the module's inputs";
    return Module::computed_register(reg);
}

int DigitalModule::other_request(uint32_t code, std::span<uint32_t> words)
{
    if (code != SLOT_READBACK_DO)
        return Module::other_request(code, words);
    const uint32_t reg = words[word_reg];
    words[word_value] = reg <= 3 ? outputs_[reg] : 0;
    return 0;
}

std::unique_ptr<Module> make_digital_module(uint8_t id)
{
    return is_digital(cat::id_row(id).type) ? std::make_unique<DigitalModule>(id) : nullptr;
}

} // namespace pacsim
