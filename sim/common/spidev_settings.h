// The six spidev settings (mode, bits per word, maximum speed; each written
// and read back) and the size of the value each one carries: what both the
// simulated spidev and the client that forwards a program's requests to it
// must agree on.
#ifndef SIM_COMMON_SPIDEV_SETTINGS_H
#define SIM_COMMON_SPIDEV_SETTINGS_H

#include <cstddef>
#include <linux/spi/spidev.h>

namespace pacsim {

// Bytes of the setting's value, or 0 when the request is not a spidev setting.
constexpr std::size_t spidev_setting_size(unsigned long code)
{
    switch (code) {
    case SPI_IOC_WR_MODE:
    case SPI_IOC_RD_MODE:
    case SPI_IOC_WR_BITS_PER_WORD:
    case SPI_IOC_RD_BITS_PER_WORD: return 1;
    case SPI_IOC_WR_MAX_SPEED_HZ:
    case SPI_IOC_RD_MAX_SPEED_HZ: return 4;
    default: return 0;
    }
}

} // namespace pacsim

#endif
