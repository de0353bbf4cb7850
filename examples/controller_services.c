/* Reads the controller's switches and status, runs the front LEDs through
 * their patterns, keeps the system watchdog alive for a while and then
 * leaves it to run out, as a program that hangs would.
 *
 *   build/bin/pacsim run --trace - examples/geode.toml -- build/examples/controller_services
 *   build/bin/pacsim run --trace - examples/e38.toml -- build/examples/controller_services 7000
 *
 * The argument is the watchdog time in milliseconds (default 500; the E38
 * board's watchdog device takes 7000 and more).
 */
#define _POSIX_C_SOURCE 200809L

#include "slotio.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static void sleep_ms(unsigned ms)
{
    struct timespec t;
    t.tv_sec = ms / 1000;
    t.tv_nsec = (long)(ms % 1000) * 1000000L;
    while (nanosleep(&t, &t) != 0)
        ; /* a signal cut it short: sleep what is left */
}

int main(int argc, char **argv)
{
    const unsigned ms = argc > 1 ? (unsigned)strtoul(argv[1], NULL, 10) : 500u;
    const int platform = GetPlatform();
    /* The E38 board's watchdog device runs 3 s shorter than asked. */
    const unsigned runs_ms = platform == 4 && ms >= 7000 ? (ms / 1000 - 3) * 1000 : ms;
    unsigned code;
    int kick, rc;

    /* One line at a time, so that they mix with a trace in the order of events. */
    setvbuf(stdout, NULL, _IOLBF, 0);
    if (Open_Slot(0) != 0 || Open_Slot(9) != 0) {
        puts("open Slot failed!");
        return 1;
    }

    printf("platform %d, backplane ID 0x%02x, DIP switch 0x%02x, rotary switch %d\n", platform,
           GetBackPlaneID(), GetDIPswitch(), GetRotaryID(0));
    printf("system status 0x%x, tick counter %u, %ld ms since boot\n", getSystemStatus(),
           GetTimeTicks(), Getjiffies());
    if (platform >= 3)
        printf("battery %s\n", BatteryStatus(0) ? "good" : "low");

    /* Every pattern once, then LED 1 alone (the Z520 board has no LED path:
     * one call says so). */
    for (code = 1; code <= 8; ++code) {
        printf("LED pattern %u\n", code);
        SetLED(code);
        if (platform == 2)
            break;
    }
    if (platform >= 3) {
        puts("LED 1 on, LED 0 off");
        SetLED_Single(1, 1);
        SetLED_Single(0, 0);
    }

    rc = EnableSysWDT(ms);
    printf("watchdog enabled for %u ms: %d\n", ms, rc);
    if (rc != 0)
        return 1;
    /* The Geode and Z520 boards reload by enabling again. */
    for (kick = 0; kick < 3; ++kick) {
        sleep_ms(runs_ms / 2);
        if (platform == 1 || platform == 2)
            EnableSysWDT(ms);
        else
            ReloadSysWDT();
    }
    printf("watchdog kept alive for %u ms; now left alone\n", 3 * (runs_ms / 2));
    sleep_ms(runs_ms + runs_ms / 2);
    if (platform == 1 || platform == 2)
        printf("watchdog event word 0x%x\n", WatchDogSWEven());

    Close_Slot(9);
    Close_Slot(0);
    return 0;
}
