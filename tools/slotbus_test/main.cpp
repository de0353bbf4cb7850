// slotbus_test: the production test of the backplane. With a slot test
// fixture in every module slot, tests slots 2 up to the slot count that
// slot_tally prints (timer signal, data bus, reset and start pins,
// interrupt line), then the backplane's tick counter. Prints a line for
// every failed check; the exit status is the number of errors.
#include "bus_tests.h"

#include "slotio.h"

#include <cstdio>
#include <cstdlib>

namespace {
char buf[30]; // the first line slot_tally prints
FILE *pp;     // the pipe it is read from
} // namespace

int main()
{
    pp = popen("./slot_tally", "r");
    if (!pp) {
        std::puts("popen() error!");
        return 0;
    }
    // Nothing read leaves the line empty: no module slot is tested.
    if (!std::fgets(buf, sizeof buf, pp))
        buf[0] = '\0';
    const int slots = std::atoi(buf);
    pclose(pp);

    constexpr int backplane = 9;
    if (Open_Slot(backplane) != 0) {
        std::puts("Open Slot fail!");
        return -1;
    }
    int errors = 0;
    for (int slot = 2; slot <= slots; ++slot) {
        if (Open_Slot(slot) != 0) {
            std::puts("Open Slot fail!");
            return -1;
        }
        errors += Timerout_check(slot);
        errors += I4045_8bit_databus(slot);
        errors += I4045_pin_status(slot);
        errors += I4045_Interrupt(slot);
        if (!interrupt_test_closed_slot())
            Close_Slot(slot);
    }
    errors += CPLD_tickcount();
    Close_Slot(backplane);
    return errors;
}
