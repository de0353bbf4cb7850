#include "sequence.h"

#include "slotio.h"

void driver_sequence(int (*open_spi)(void))
{
    int spi_fd;
    EepromHandle eeprom;
    unsigned char bytes[4] = {0x11, 0x22, 0x33, 0x44};
    unsigned char status = 0;

    /* Slot devices. */
    Open_Slot(9);
    inb(9, 35);
    Open_Slot(1);
    outb(1, 0, 0x5A);
    inb(1, 0);
    inb(1, 4000); /* outside the slot's window: refused */
    Open_Slot(2); /* no module there: no device */
    Close_Slot(1);
    Close_Slot(9);

    /* The watchdog device: opened, timed, kept alive, closed by magic. */
    EnableSysWDT(10000);
    ReloadSysWDT();
    DisableSysWDT();

    /* An I2C EEPROM through i2c-dev. */
    if (eeprom_open("/dev/i2c-0", 0x50, 2, 0, &eeprom) == 0) {
        eeprom_write_byte(&eeprom, 0x0102, 0xA5);
        eeprom_read_byte(&eeprom, 0x0102);
        eeprom_close(&eeprom);
    }
    eeprom_open("/dev/i2c-7", 0x50, 2, 0, &eeprom); /* no such adapter */

    /* An SPI memory through spidev. */
    spi_fd = open_spi();
    spinor_init(spi_fd, 0, 8, 1000000, 0);
    spinor_rdsr(spi_fd, &status);
    mram_spinor_write(spi_fd, 0x10, bytes, 4);
    mram_spinor_read(spi_fd, 0x10, bytes, 4);

    /* The ports: the 1-Wire line raises the privilege itself. */
    DS2502_DAT(1);
}
