/* Reads board 5's serial number through the library a number of times
 * (the first argument, 1 when none) and prints each read on one line: the
 * result, then the eight bytes, "0 02 1C B8 01 00 00 00 A2". */
#include "slotio.h"

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? atoi(argv[1]) : 1;
    for (int run = 0; run < runs; ++run) {
        unsigned char serial[8] = {0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
        const int result = plat5_Fetch_ID(serial);
        printf("%d", result);
        for (int i = 0; i < 8; ++i)
            printf(" %02X", serial[i]);
        printf("\n");
    }
    return 0;
}
