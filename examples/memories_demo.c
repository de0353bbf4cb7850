/* Writes a block to each of the board's two serial memories and reads it
 * back: the I2C EEPROM through i2c-dev and the SPI MRAM through spidev.
 *
 *   build/bin/pacsim run examples/memories.toml -- /bin/sh -c \
 *       'build/examples/memories_demo "$PACSIM_ROOT/dev/spidev0.0"'
 *
 * The EEPROM is a 24C512-type chip (two address bytes) at address 0x50 on
 * "/dev/i2c-0"; it needs 5 ms after each byte written. Its write-protect line
 * is lowered for the writes and raised again at the end, and one more write
 * shows that the chip then keeps what it holds. The MRAM is opened by the
 * program itself (the path is the first argument, "/dev/spidev0.0" when none
 * is given), set up for mode 0, 8 bits a word and 10 MHz, then written and
 * read at an address where the block crosses a 16 KiB chunk of the library's
 * transfers.
 */
#include "slotio.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#define EEPROM_ADDRESS 0x0100

static void print_hex(const char *label, const unsigned char *bytes, int n)
{
    int i;
    printf("%s", label);
    for (i = 0; i < n; ++i)
        printf(" %02x", bytes[i]);
    printf("\n");
}

static int eeprom_block(void)
{
    static const char text[] = "slotio eeprom";
    const int n = (int)strlen(text);
    unsigned char back[sizeof text];
    EepromHandle eeprom;
    int i, c;

    if (eeprom_open("/dev/i2c-0", 0x50, 2, 5, &eeprom) != 0)
        return 1;
    eeprom_disable_wp();
    for (i = 0; i < n; ++i)
        if (eeprom_write_byte(&eeprom, (unsigned short)(EEPROM_ADDRESS + i),
                              (unsigned char)text[i]) != 0) {
            printf("EEPROM: write at 0x%04x failed\n", EEPROM_ADDRESS + i);
            eeprom_close(&eeprom);
            return 1;
        }
    /* One random read sets the chip's address; the rest follow it. */
    for (i = 0; i < n; ++i) {
        c = i == 0 ? eeprom_read_byte(&eeprom, EEPROM_ADDRESS) : eeprom_read_current_byte(&eeprom);
        if (c < 0) {
            printf("EEPROM: read failed\n");
            eeprom_close(&eeprom);
            return 1;
        }
        back[i] = (unsigned char)c;
    }
    back[n] = 0;
    print_hex("EEPROM 0x0100:", back, n);
    printf("EEPROM reads back \"%s\": %s\n", (const char *)back,
           memcmp(back, text, (size_t)n) == 0 ? "same" : "DIFFERENT");

    eeprom_enable_wp();
    eeprom_write_byte(&eeprom, EEPROM_ADDRESS, '#');
    c = eeprom_read_byte(&eeprom, EEPROM_ADDRESS);
    printf("EEPROM write-protected: 0x0100 still holds '%c'\n", c);
    eeprom_close(&eeprom);
    return memcmp(back, text, (size_t)n) == 0 && c == text[0] ? 0 : 1;
}

static int mram_block(const char *path)
{
    /* 20000 bytes from 0x3000: the block crosses a 16 KiB chunk boundary. */
    static unsigned char out[20000], back[20000];
    const int address = 0x3000;
    unsigned char status = 0;
    int i, fd, same;

    fd = open(path, O_RDWR);
    if (fd < 0) {
        perror(path);
        return 1;
    }
    if (spinor_init(fd, 0, 8, 10000000, 0) < 0) {
        close(fd);
        return 1;
    }
    spinor_rdsr(fd, &status);
    printf("MRAM status register after wake and write enable: 0x%02x\n", status);
    for (i = 0; i < (int)sizeof out; ++i)
        out[i] = (unsigned char)(i * 7 + (i >> 8));
    if (spinor_write(fd, address, out, (int)sizeof out) < 0 ||
        spinor_read(fd, address, back, (int)sizeof back) < 0) {
        close(fd);
        return 1;
    }
    same = memcmp(out, back, sizeof out) == 0;
    print_hex("MRAM 0x3000:", back, 8);
    printf("MRAM reads back %d bytes: %s\n", (int)sizeof back, same ? "same" : "DIFFERENT");
    spinor_sleep(fd);
    close(fd);
    return same ? 0 : 1;
}

int main(int argc, char **argv)
{
    const int e = eeprom_block();
    const int m = mram_block(argc > 1 ? argv[1] : "/dev/spidev0.0");
    return e || m;
}
