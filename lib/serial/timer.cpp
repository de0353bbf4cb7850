// Time of day in microseconds and a simple deadline, on the wall clock.
#include "os/os.h"
#include "slotio.h"

using namespace slotio;

extern "C" {

int64_t _time_get_tod(void) { return os::now_us(); }

// Carries whole seconds out of the summed microseconds: now 5.9 s plus 300000 us gives u 1200000,
// so 6 s and 200000 us.
void _time_set_deadline(uint64_t delay_us, struct timeval *deadline)
{
    if (!deadline)
        return;
    timeval now{};
    os::gettimeofday(&now);
    const int64_t s = now.tv_sec + static_cast<int64_t>(delay_us / 1000000);
    const int64_t u = now.tv_usec + static_cast<int64_t>(delay_us % 1000000);
    deadline->tv_sec = s + u / 1000000;
    deadline->tv_usec = u % 1000000;
}

// Gives -1 once now is at or past the deadline, or for a null one; 0 while time remains.
int _time_out(const struct timeval *deadline)
{
    if (!deadline)
        return -1;
    timeval now{};
    os::gettimeofday(&now);
    if (now.tv_sec > deadline->tv_sec)
        return -1;
    if (now.tv_sec == deadline->tv_sec && now.tv_usec >= deadline->tv_usec)
        return -1;
    return 0;
}

} // extern "C"
