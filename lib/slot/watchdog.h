// The E38 board's Linux watchdog device, held open by the library while the
// system watchdog runs.
#pragma once

namespace slotio {

// Descriptor of "/dev/watchdog"; -1 while it is not open.
extern int E38XX_WDT_fd;

} // namespace slotio
