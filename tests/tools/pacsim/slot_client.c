/* A sim-flavour program for the tests of pacsim's clients, on the Geode
 * scenario (examples/geode.toml). One mode per run:
 *
 *   reopen N        opens slot 9 N times without closing it, then reads the
 *                   slot count register through the last descriptor
 *   rounds N K      N rounds, each opening, reading and closing a module slot
 *                   (slot K+1 first, then the next) and reading the slot count;
 *                   checks every answer
 *   stall PID       reads the slot count, stops process PID (pacsim) with
 *                   SIGSTOP, reads twice more, lets PID go on and opens again
 *   restart         opens slot 1, says "open" and waits for SIGUSR1 (meanwhile
 *                   pacsim is restarted), then reads slot 1, opens slot 2 and
 *                   reads both; waits for SIGUSR1 again (pacsim is stopped)
 *                   and reads slot 2
 *   until-gone      says "pid N reading", then reads the slot count with
 *                   SIGTERM and SIGINT ignored until a read fails (pacsim
 *                   went away), and reads 100 times more: each must fail
 *   open            opens slot 9 and says what Open_Slot returned
 *   openall         Open_SlotAll, then closes them again
 *
 * Prints one line of results; exits 0 when every answer was right. */
#include "slotio.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

/* ID bytes of the modules in slots 1 to 8 of the Geode scenario; all differ
 * from each other and from the slot count, so that an answer meant for
 * another request never passes. */
static const unsigned char module_ids[8] = {0x1f, 0x04, 0x03, 0x18, 0x27, 0x09, 0x35, 0x0d};
enum { backplane = 9, slot_count_reg = 35, slot_count_value = 7 };

static int reopen(int times)
{
    int i;
    for (i = 0; i < times; ++i) {
        if (Open_Slot(backplane) != 0) {
            printf("open %d of %d failed\n", i + 1, times);
            return 1;
        }
    }
    printf("%d opens, register 35 reads %d\n", times, inb(backplane, slot_count_reg));
    return 0;
}

static int rounds(int count, int first)
{
    int i;
    if (Open_Slot(backplane) != 0) {
        printf("cannot open slot 9\n");
        return 1;
    }
    for (i = 0; i < count; ++i) {
        const int slot = (first + i) % 8 + 1;
        unsigned char id, slots;
        if (Open_Slot(slot) != 0) {
            printf("round %d: cannot open slot %d\n", i, slot);
            return 1;
        }
        id = inb(slot, 0);
        Close_Slot(slot);
        slots = inb(backplane, slot_count_reg);
        if (id != module_ids[slot - 1] || slots != slot_count_value) {
            printf("round %d: slot %d ID 0x%02x (expected 0x%02x), slot count %d\n", i, slot, id,
                   module_ids[slot - 1], slots);
            return 1;
        }
    }
    printf("%d rounds ok\n", count);
    return 0;
}

static int stall(pid_t pacsim)
{
    unsigned char before, during, after;
    int reopened;
    if (Open_Slot(backplane) != 0) {
        printf("cannot open slot 9\n");
        return 1;
    }
    before = inb(backplane, slot_count_reg);
    kill(pacsim, SIGSTOP);
    during = inb(backplane, slot_count_reg);
    after = inb(backplane, slot_count_reg);
    kill(pacsim, SIGCONT);
    reopened = Open_Slot(backplane);
    printf("before %d, during %d, after %d, open again %d\n", before, during, after, reopened);
    return 0;
}

static int restart(void)
{
    sigset_t usr1;
    int signo, read_first, reopened, read_again, read_new;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, NULL);
    if (Open_Slot(1) != 0) {
        printf("cannot open slot 1\n");
        return 1;
    }
    printf("open\n");
    sigwait(&usr1, &signo);
    read_first = inb(1, 0);
    reopened = Open_Slot(2);
    read_again = inb(1, 0);
    read_new = inb(2, 0);
    printf("slot 1 reads %d, slot 2 opens %d, slot 1 reads %d, slot 2 reads %d\n", read_first,
           reopened, read_again, read_new);
    sigwait(&usr1, &signo);
    printf("slot 2 reads %d\n", inb(2, 0));
    return 0;
}

static int until_gone(void)
{
    int more, failed = 0;
    signal(SIGTERM, SIG_IGN);
    signal(SIGINT, SIG_IGN);
    if (Open_Slot(backplane) != 0) {
        printf("cannot open slot 9\n");
        return 1;
    }
    printf("pid %d reading\n", (int)getpid());
    while (inb(backplane, slot_count_reg) == slot_count_value) {
    }
    for (more = 0; more < 100; ++more)
        failed += inb(backplane, slot_count_reg) == 0;
    printf("pacsim gone: %d more reads failed\n", failed);
    return 0;
}

int main(int argc, char **argv)
{
    setvbuf(stdout, NULL, _IONBF, 0);
    if (argc == 3 && strcmp(argv[1], "reopen") == 0)
        return reopen(atoi(argv[2]));
    if (argc == 4 && strcmp(argv[1], "rounds") == 0)
        return rounds(atoi(argv[2]), atoi(argv[3]));
    if (argc == 3 && strcmp(argv[1], "stall") == 0)
        return stall((pid_t)atoi(argv[2]));
    if (argc == 2 && strcmp(argv[1], "restart") == 0)
        return restart();
    if (argc == 2 && strcmp(argv[1], "until-gone") == 0)
        return until_gone();
    if (argc == 2 && strcmp(argv[1], "open") == 0) {
        printf("open %d\n", Open_Slot(backplane));
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "openall") == 0) {
        const int result = Open_SlotAll();
        Close_SlotAll();
        printf("Open_SlotAll %d\n", result);
        return result;
    }
    fprintf(stderr,
            "usage: slot_client reopen N | rounds N K | stall PID | restart | until-gone | open | "
            "openall\n");
    return 2;
}
