/* One sequence of library calls that reaches every simulated driver: slot
 * devices (a read, a write, a register outside the window, a slot with no
 * device), the watchdog device, an I2C EEPROM, an SPI memory and the ports.
 * Run once in-process and once under pacsim, the two traces must agree line
 * for line. */
#ifndef DRIVER_SEQUENCE_H
#define DRIVER_SEQUENCE_H

#ifdef __cplusplus
extern "C" {
#endif

/* `open_spi` opens the SPI memory as the program opens it itself, before
 * its first use; the descriptor stays open. */
void driver_sequence(int (*open_spi)(void));

#ifdef __cplusplus
}
#endif

#endif
