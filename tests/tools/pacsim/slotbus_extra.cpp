// Runs one of the slot tests that slotbus_test has but does not run on its
// own, the way the tool would: slots 9 and SLOT open, then the test.
//
//   slotbus_extra name|trigger|word SLOT
//
// Exit status: the test's error count (name, trigger; -1 as 255), 0 for the
// 16-bit test, which gives no verdict; 100 on a bad command line, 101 when a
// slot cannot be opened.
#include "slotbus_test/bus_tests.h"

#include "slotio.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 100;
    const int slot = std::atoi(argv[2]);
    if (Open_Slot(9) != 0 || Open_Slot(slot) != 0)
        return 101;
    int result = 0;
    if (std::strcmp(argv[1], "name") == 0)
        result = I4045_module_name(slot);
    else if (std::strcmp(argv[1], "trigger") == 0)
        result = I4045_trigger_test(slot);
    else if (std::strcmp(argv[1], "word") == 0)
        I4045_16bit_databus(slot);
    else
        return 100;
    std::fflush(stdout);
    Close_Slot(slot);
    Close_Slot(9);
    return result;
}
