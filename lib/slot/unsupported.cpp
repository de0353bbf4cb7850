/*
 * Prints one line naming a library service that this platform does not provide.
 */
#include "slot/request.h"

#include <cstdio>

namespace slotio::detail {

void unsupported(const char *service)
{
    std::printf("API %s() not support currently Norvik\n", service);
}

} // namespace slotio::detail
