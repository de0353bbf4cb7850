// The platform-5 1-Wire read; merged from the 1-Wire branch.
#include "slotio.h"

extern "C" int plat5_Fetch_ID(unsigned char *serial)
{
    (void)serial;
    return -1;
}
