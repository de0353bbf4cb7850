/*
 * Runs every reset registered through StateReset, newest registration first.
 */
#include "process_state.h"

namespace slotio {

void reset_process_state() { StateReset::run_all(); }

} // namespace slotio
