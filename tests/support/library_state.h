// The library's process-wide state put back to a fresh process's: the slot
// table, the board, the motion and encoder drivers' tables, the serial
// ports and the COM port table. Tests and fuzz targets reset through here.
#pragma once

#include "motion/motion_state.h"
#include "serial/msw.h"
#include "serial/sio.h"
#include "slot/platform.h"
#include "slot/request.h"

#include <unistd.h>

namespace slotio_test {

// Closes every port the serial layer knows and forgets it.
inline void forget_serial_ports()
{
    while (slotio::sio_list) {
        const int fd = slotio::sio_list->fd;
        close(fd);
        slotio::_sio_trim(fd);
    }
}

inline void reset_library_state()
{
    for (int &fd : slotio::slot_fd)
        fd = slotio::not_open;
    slotio::Platform_val = -1;
    slotio::motion::reset_state();
    forget_serial_ports();
    slotio::_fd.fill(0);
}

} // namespace slotio_test
