/*
 * Turns a module's ID byte into words, a list of registers to dump and input or output widths.
 * Each lookup by ID goes through cat::id_row. An ID whose type has no case here falls to the
 * default branches: "unknown" for its words and the plain 0 to 15 window for its registers.
 */
#include "module_words.h"

#include "slot/module_catalogue.h"

namespace slotctl {

namespace cat = slotio::catalogue;

const char *type_words(int type)
{
    switch (type) {
    case cat::no_type: return "empty";
    case cat::digital_input: return "digital input";
    case cat::digital_output: return "digital output";
    case cat::digital_io: return "digital input/output";
    case cat::relay_output: return "relay output";
    case cat::analog_input: return "analog input";
    case cat::analog_output: return "analog output";
    case cat::encoder: return "encoder";
    case cat::motion: return "motion";
    case cat::test_fixture: return "slot test fixture";
    case cat::counter: return "counter";
    default: return "unknown";
    }
}

namespace {

// Inclusive at both ends: span_of(0, 4) gives the five registers 0, 1, 2, 3 and 4.
std::vector<unsigned> span_of(unsigned first, unsigned last)
{
    std::vector<unsigned> regs;
    for (unsigned r = first; r <= last; ++r)
        regs.push_back(r);
    return regs;
}

} // namespace

std::vector<unsigned> decoded_registers(int slot, uint8_t id)
{
    // Slots 0, 9 and 10 are not module slots, so their ID byte is not consulted and they always
    // get the 0 to 15 window.
    if (slot < 1 || slot > 8)
        return span_of(0, 15);
    const cat::IdRow row = cat::id_row(id);
    switch (row.type) {
    case cat::digital_input:
    case cat::digital_output:
    case cat::digital_io:
    case cat::relay_output: return span_of(0, 4);
    case cat::analog_input:
        // Only model 31 of the analog inputs has a sparse map here; any other analog input breaks
        // out to the 0 to 15 window.
        if (row.model == 31)
            return {0, 1, 2, 3, 8};
        break;
    case cat::encoder: return span_of(0, 4);
    case cat::motion: return span_of(0, 2);
    case cat::test_fixture: return {0, 1, 4};
    default: break;
    }
    return span_of(0, 15);
}

int output_width(uint8_t id)
{
    const cat::IdRow row = cat::id_row(id);
    return cat::output_width(row.model, row.type);
}

int input_width(uint8_t id, bool *inverted)
{
    const cat::IdRow row = cat::id_row(id);
    const uint32_t format = cat::input_format(id);
    // `inverted` is set from the format even when the module has no inputs and 0 is returned.
    if (inverted)
        *inverted = cat::inputs_inverted(format);
    if (row.type != cat::digital_input && row.type != cat::digital_io)
        return 0;
    return cat::input_width(format);
}

bool is_analog_4031(uint8_t id)
{
    const cat::IdRow row = cat::id_row(id);
    return row.type == cat::analog_input && row.model == 31;
}

bool is_encoder(uint8_t id) { return cat::id_row(id).type == cat::encoder; }

} // namespace slotctl
