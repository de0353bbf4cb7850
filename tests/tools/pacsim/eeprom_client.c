/* Drives an I2C EEPROM through the library, on pacsim: each step of the
 * command line is one call, and each result is printed on a line.
 *   open PATH ADDRESS TYPE DELAY_MS | write ADDRESS VALUE | read ADDRESS |
 *   current | wp on|off | close
 * Numbers may be written in hex (0x...). Stops at the first failed open. */
#include "slotio.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static long number(const char *text) { return strtol(text, NULL, 0); }

int main(int argc, char **argv)
{
    EepromHandle handle;
    int i = 1;
    memset(&handle, 0, sizeof handle);
    while (i < argc) {
        const char *step = argv[i++];
        if (strcmp(step, "open") == 0 && i + 3 < argc) {
            const int rc = eeprom_open(argv[i], (int)number(argv[i + 1]), (int)number(argv[i + 2]),
                                       (int)number(argv[i + 3]), &handle);
            i += 4;
            printf("open: %d\n", rc);
            if (rc != 0)
                return 1;
        } else if (strcmp(step, "write") == 0 && i + 1 < argc) {
            const int rc = eeprom_write_byte(&handle, (uint16_t)number(argv[i]),
                                             (unsigned char)number(argv[i + 1]));
            i += 2;
            printf("write: %d\n", rc);
        } else if (strcmp(step, "read") == 0 && i < argc) {
            printf("read: 0x%02x\n",
                   (unsigned)eeprom_read_byte(&handle, (uint16_t)number(argv[i++])));
        } else if (strcmp(step, "current") == 0) {
            printf("current: 0x%02x\n", (unsigned)eeprom_read_current_byte(&handle));
        } else if (strcmp(step, "wp") == 0 && i < argc) {
            if (strcmp(argv[i++], "on") == 0)
                eeprom_enable_wp();
            else
                eeprom_disable_wp();
            puts("wp: done");
        } else if (strcmp(step, "close") == 0) {
            const int rc = eeprom_close(&handle);
            printf("close: %d, descriptor %d\n", rc, handle.descriptor);
        } else {
            fprintf(stderr, "eeprom_client: cannot run step %s\n", step);
            return 2;
        }
    }
    return 0;
}
