// slotbus_test: the production test of the backplane. With a slot test
// fixture in every module slot, tests slots 2 up to the slot count that
// slot_tally prints (timer signal, data bus, reset and start pins,
// interrupt line), then the backplane's tick counter. Prints a line for
// every failed check; the exit status is the number of errors. A run that
// tests no module slot has not tested the backplane: it says so on standard
// error and counts one error.
#include "bus_tests.h"

#include "slotio.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {
char buf[30]; // the first line slot_tally prints
FILE *pp;     // the pipe it is read from

constexpr int first_tested_slot = 2;

// Says why no module slot was tested; counts as one error.
int no_slot_tested(const char *why)
{
    std::fprintf(stderr, "slotbus_test: no slot tested: %s\n", why);
    return 1;
}

// The slot count at the start of the line; `counted` is false when the line
// starts with no number (slot_tally missing, failing or printing something
// else), and the count is then 0.
int slot_count(const char *line, bool &counted)
{
    char *end = nullptr;
    const long count = std::strtol(line, &end, 10);
    counted = end != line;
    return count > INT_MAX ? INT_MAX : count < INT_MIN ? INT_MIN : static_cast<int>(count);
}
} // namespace

int main()
{
    pp = popen("./slot_tally", "r");
    if (!pp) {
        std::puts("popen() error!");
        return no_slot_tested("./slot_tally could not be started");
    }
    // Nothing read leaves the line empty: no module slot is tested.
    if (!std::fgets(buf, sizeof buf, pp))
        buf[0] = '\0';
    bool counted = false;
    const int slots = slot_count(buf, counted);
    pclose(pp);

    constexpr int backplane = 9;
    if (Open_Slot(backplane) != 0) {
        std::puts("Open Slot fail!");
        return -1;
    }
    int errors = 0;
    for (int slot = first_tested_slot; slot <= slots; ++slot) {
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
    if (!counted) {
        errors += no_slot_tested("./slot_tally gave no slot count");
    } else if (slots < first_tested_slot) {
        char why[80];
        std::snprintf(why, sizeof why, "./slot_tally gave slot count %d; slots 2 and up are tested",
                      slots);
        errors += no_slot_tested(why);
    }
    Close_Slot(backplane);
    return errors;
}
