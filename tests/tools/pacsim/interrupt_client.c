/* Counts the SIGALRM signals pacsim delivers for the backplane's timer and
 * for a test fixture's interrupt line.
 *   interrupt_client timer    registers on slot 10, starts the periodic
 *                             interrupt (12 in registers 17, 19, 16, 18 of
 *                             slot 9), waits for five signals, stops it (0),
 *                             then looks for signals that still come;
 *                             prints "signals seen, none after the stop".
 *   interrupt_client pulse S  registers on slot S and pulses its fixture's
 *                             interrupt line three times; prints the count
 *                             after each rising edge ("1 2 3").
 * Exits 0 when all went as printed, 1 otherwise. */
#include "slotio.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static volatile sig_atomic_t sig_counter;

static void count_signal(int signo)
{
    (void)signo;
    sig_counter = sig_counter + 1;
}

static void write_timer(unsigned char value)
{
    static const int regs[] = {17, 19, 16, 18};
    int i;
    for (i = 0; i < 4; ++i)
        outb(9, regs[i], value);
}

static int timer(void)
{
    int i, stopped_at;
    if (Open_Slot(9) != 0 || Open_Slot(10) != 0 || setSignal(10, SIGALRM, (int)getpid()) != 0)
        return 1;
    write_timer(12);
    /* A bound, not a time the signals must keep to: ten seconds. */
    for (i = 0; i < 10000 && sig_counter < 5; ++i)
        usleep(1000);
    write_timer(0);
    stopped_at = sig_counter;
    /* Any signal the model sent before it took the stop reached the handler
     * before the write returned: what comes now came after the stop. */
    for (i = 0; i < 50; ++i)
        usleep(1000);
    printf("signals %s, %s after the stop\n", stopped_at >= 5 ? "seen" : "missing",
           sig_counter == stopped_at ? "none" : "some");
    return stopped_at >= 5 && sig_counter == stopped_at ? 0 : 1;
}

static int pulse(int slot)
{
    int i, ok = 1;
    if (Open_Slot(9) != 0 || Open_Slot(slot) != 0 || setSignal(slot, SIGALRM, (int)getpid()) != 0)
        return 1;
    for (i = 1; i <= 3; ++i) {
        outb(slot, 1, 2);
        /* The signal went out while the write was served: it is here. */
        printf("%s%d", i > 1 ? " " : "", (int)sig_counter);
        ok = ok && sig_counter == i;
        inb(9, 9);
        outb(slot, 1, 0);
        inb(9, 9);
    }
    printf("\n");
    return ok ? 0 : 1;
}

int main(int argc, char **argv)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = count_signal;
    sigaction(SIGALRM, &sa, NULL);
    if (argc == 2 && strcmp(argv[1], "timer") == 0)
        return timer();
    if (argc == 3 && strcmp(argv[1], "pulse") == 0)
        return pulse(atoi(argv[2]));
    return 2;
}
