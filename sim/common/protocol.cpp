/*
 * Builds the per-user default socket path once in a static buffer, and checks at compile time that
 * the protocol's SPI sizes match spidev's structure.
 */
#include "sim/common/protocol.h"

#include <cstdio>
#include <linux/spi/spidev.h>
#include <unistd.h>

namespace pacsim::wire {

const char *default_socket_path()
{
    static char path[64];
    if (!path[0])
        std::snprintf(path, sizeof path, "/tmp/pacsim-%u.sock", static_cast<unsigned>(::getuid()));
    return path;
}

} // namespace pacsim::wire

static_assert(sizeof(spi_ioc_transfer) == pacsim::wire::spi_transfer_size);
static_assert(_IOC_SIZEMASK / sizeof(spi_ioc_transfer) == pacsim::wire::spi_max_transfers);
