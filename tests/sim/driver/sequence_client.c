/* The driver sequence as a program under pacsim: opens the SPI memory at the
 * path it is given, says its process id ("pid N") and runs the sequence. */
#include "sequence.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

static const char *spi_path;

static int open_spi(void) { return open(spi_path, O_RDWR); }

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: driver_sequence_client SPIDEV\n");
        return 2;
    }
    printf("pid %d\n", (int)getpid());
    fflush(stdout);
    spi_path = argv[1];
    driver_sequence(open_spi);
    return 0;
}
