/* setport SLOT REG VALUE: writes VALUE into register REG of slot device SLOT,
 * as the controller's own setport does. A stand-in under pacsim, built on the
 * simulator flavour of the library: the write is an ordinary slot request
 * that pacsim traces.
 *
 * Arguments are decimal: SLOT 0 to 10, REG 0 to 2047, VALUE 0 to 255. Bad
 * arguments: usage on standard error, status 2. A slot that cannot be
 * opened: a message, status 1. */
#include "slotio.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

static int decimal(const char *text, long max, long *out)
{
    char *end = NULL;
    long v;
    if (text[0] < '0' || text[0] > '9')
        return 0;
    errno = 0;
    v = strtol(text, &end, 10);
    if (*end || errno == ERANGE || v > max)
        return 0;
    *out = v;
    return 1;
}

int main(int argc, char **argv)
{
    long slot, reg, value;
    if (argc != 4 || !decimal(argv[1], 10, &slot) || !decimal(argv[2], 2047, &reg) ||
        !decimal(argv[3], 255, &value)) {
        fprintf(stderr, "usage: setport SLOT REG VALUE (decimal: slot 0 to 10, register 0 to "
                        "2047, value 0 to 255)\n");
        return 2;
    }
    if (Open_Slot((int)slot) != 0) {
        fprintf(stderr, "setport: cannot open /dev/slot%ld\n", slot);
        return 1;
    }
    outb((int)slot, (int)reg, (unsigned char)value);
    Close_Slot((int)slot);
    return 0;
}
