/*
 * Declares one accessor per entry in kinds.def, then gathers their kinds into one list, in that
 * file's order, built on first use.
 */
#include "sim/kinds/module_kind.h"

namespace pacsim {

#define SLOT_MODULE_KIND(name) const ModuleKind &name##_kind();
#include "sim/kinds/kinds.def"
#undef SLOT_MODULE_KIND

const std::vector<const ModuleKind *> &module_kinds()
{
    static const std::vector<const ModuleKind *> kinds = {
#define SLOT_MODULE_KIND(name) &name##_kind(),
#include "sim/kinds/kinds.def"
#undef SLOT_MODULE_KIND
    };
    return kinds;
}

} // namespace pacsim
