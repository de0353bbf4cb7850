/*
 * Builds the model for each module ID byte and says which registers cannot be set. kinds.def is
 * expanded twice: once to declare each kind's maker and once to list those makers in an array that
 * make_module tries in order.
 */
#include "sim/model/modules.h"

#include "slot/module_catalogue.h"
#include "slotio.h"

#include <array>

namespace pacsim {

namespace cat = slotio::catalogue;

#define SLOT_MODULE_KIND(name) std::unique_ptr<Module> make_##name##_module(uint8_t id);
#include "sim/kinds/kinds.def"
#undef SLOT_MODULE_KIND

namespace {

// Each kind's model maker, in the order of kinds.def.
constexpr std::array makers = {
#define SLOT_MODULE_KIND(name) &make_##name##_module,
#include "sim/kinds/kinds.def"
#undef SLOT_MODULE_KIND
};

} // namespace

std::string Module::computed_register(uint32_t reg) const
{
    return reg == 0 ? "register 0 is the module's ID byte" : Device::computed_register(reg);
}

std::string unsettable_register(const Device &device, uint32_t reg, bool module_slot)
{
    std::string why = device.computed_register(reg);
    // An empty module slot has no Module to explain register 0, so the slot itself supplies the
    // reason.
    if (why.empty() && module_slot && reg == 0)
        why = "register 0 is the ID byte of the slot's module (none here)";
    // An empty reason stays empty, which means the register can be set.
    return why.empty() ? why : why + ", not a stored value";
}

std::unique_ptr<Module> make_module(uint8_t id)
{
    // The first maker that recognises the ID wins, so the order in kinds.def settles any overlap;
    // an unrecognised ID gets a plain Module.
    for (const auto make : makers)
        if (std::unique_ptr<Module> module = make(id))
            return module;
    return std::make_unique<Module>(id);
}

int id_for_model_number(int model_number)
{
    // Both series map to the same model: 4057 and 5057 both look for model 57, and anything
    // outside 4000–4254 and 5000–5254 gives -1.
    const int model = model_number >= 5000 ? model_number - 5000 : model_number - 4000;
    if (model < 0 || model > 254)
        return -1;
    // The result is the row's index in IdTable, the lowest one when several rows share the model.
    for (size_t id = 0; id < cat::IdTable.size(); ++id)
        if (cat::IdTable[id].model == static_cast<uint32_t>(model))
            return static_cast<int>(id);
    return -1;
}

} // namespace pacsim
