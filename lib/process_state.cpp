#include "process_state.h"

#include "analog/analog_state.h"
#include "boards/one_wire.h"
#include "boards/port_io.h"
#include "motion/motion_state.h"
#include "os/os.h"
#include "serial/msw.h"
#include "serial/sio.h"
#include "slot/card_table.h"
#include "slot/platform.h"
#include "slot/request.h"
#include "slot/watchdog.h"

namespace slotio {

void reset_process_state()
{
    // Slots and board.
    for (int &fd : slot_fd)
        fd = not_open;
    Platform_val = -1;

    // Controller services: the watchdog device is forgotten like the slots,
    // not closed, and a refused iopl is reported again.
    E38XX_WDT_fd = -1;
    iopl_refusal_reported = false;
    sndata_buf = 0;
    sndir_buf = 0;

    // Module drivers: the card table of the encoder and motion drivers, and
    // the motion driver's own globals.
    card = {};
    motion::reset_state();
    analog::reset_state();

    // Serial ports and the COM port table.
    while (sio_list) {
        const int fd = sio_list->fd;
        os::close(fd);
        _sio_trim(fd);
    }
    _fd.fill(0);
}

} // namespace slotio
