#include "sim/kinds/module_kind.h"

namespace pacsim {

// Each kind in its own folder defines one of these.
const ModuleKind &digital_kind();
const ModuleKind &motion_kind();
const ModuleKind &analog_kind();
const ModuleKind &encoder_kind();
const ModuleKind &test_fixture_kind();

const std::vector<const ModuleKind *> &module_kinds()
{
    // A key two kinds read is refused in the order listed here: "not a
    // motion module or an analog input module 4031".
    static const std::vector<const ModuleKind *> kinds = {
        &digital_kind(), &motion_kind(), &analog_kind(), &encoder_kind(), &test_fixture_kind()};
    return kinds;
}

} // namespace pacsim
