/* A C99 application using the public header, built with every warning an
 * error, linked against the simulator flavour of the library. */
#include "slotio.h"

#include <stdio.h>

int main(void)
{
    SlotRequest request = {0};
    SlotStatusRecord status = {{0}};
    unsigned long code = SLOT_READ_REG16;
    /* The controller services and the port back-end link from C as they are
     * declared (not run here: this program's output is checked). */
    long (*clock_ms)(void) = GetTimeTicks_ms;
    int (*rotary)(int) = GetRotaryID;
    void (*single_led)(char, char) = SetLED_Single;
    int (*atom_led)(unsigned int, unsigned int) = SetATOMLED;
    int (*watchdog)(unsigned int) = EnableSysWDT;
    void (*timer)(int) = EnableTimer;
    unsigned char (*switch_ports)(void) = plat3_plat5_rotary;
    void (*port_watchdog)(unsigned int) = plat3_wdt;
    /* The I2C EEPROM's handle, filled by the caller's own code. */
    EepromHandle eeprom = {"/dev/i2c-0", 0x50, -1, 2, 5};
    int (*eeprom_reader)(EepromHandle *, uint16_t) = eeprom_read_byte;
    void (*write_protect)(void) = eeprom_enable_wp;
    /* The SPI memory calls, with their C types. */
    int (*spi_init)(int, unsigned char, unsigned char, unsigned int, uint16_t) = spinor_init;
    int (*spi_status)(int, unsigned char *) = spinor_rdsr;
    int (*spi_status_write)(int, unsigned char) = spinor_wrsr;
    int (*spi_command)(int) = spinor_wren;
    int (*spi_read)(int, int, unsigned char *, int) = spinor_read;
    int (*spi_write)(int, int, const unsigned char *, int) = spinor_write;
    int (*mram_read)(int, int, unsigned char *, int) = mram_spinor_read;
    int (*mram_write)(int, int, const unsigned char *, int) = mram_spinor_write;
    void (*abort_spi)(const char *) = pabort;
    unsigned char spi_buffer[4] = {0};

    (void)clock_ms;
    (void)rotary;
    (void)single_led;
    (void)atom_led;
    (void)watchdog;
    (void)timer;
    (void)switch_ports;
    (void)port_watchdog;
    (void)eeprom;
    (void)eeprom_reader;
    (void)write_protect;
    (void)spi_init;
    (void)spi_status;
    (void)spi_status_write;
    (void)spi_command;
    (void)spi_read;
    (void)spi_write;
    (void)mram_read;
    (void)mram_write;
    (void)abort_spi;
    (void)spinor_sleep;
    (void)spinor_wake;
    /* Refused before anything is sent: a negative length. */
    if (spinor_read(-1, 0, spi_buffer, -1) != -1)
        return 1;
    (void)request;
    (void)status;
    (void)code;
    if (Open_Slot(9) != 0) {
        puts("open Slot failed!");
        return 1;
    }
    printf("slots %d, platform %d, version %s\n", GetSlotCount(), GetPlatform(), GetSDKversion());
    printf("register 35 reads %u\n", (unsigned)inb(9, 35));
    Close_Slot(9);
    return 0;
}
