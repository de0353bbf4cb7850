// Reads board 5's serial number through the library a number of times (the
// first argument, 1 when none) and prints each read on one line: the result,
// then the eight bytes, "0 02 1C B8 01 00 00 00 A2".
//
// With "measure" as the second argument it also prints on standard error
// the time one read asks to wait (the sum of its nanosleep and usleep
// requests, the time the simulated chip sees) against the wall-clock time it
// took, averaged over the reads.
#include "os/os.h"
#include "slotio.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace os = slotio::os;

namespace {

const os::Ops *underneath = nullptr;
os::Ops measuring{};
long long waited_ns = 0;

int counted_nanosleep(const struct timespec *request, struct timespec *remain)
{
    if (request)
        waited_ns += request->tv_sec * 1000000000LL + request->tv_nsec;
    return underneath->nanosleep(request, remain);
}

int counted_usleep(unsigned int microseconds)
{
    waited_ns += microseconds * 1000LL;
    return underneath->usleep(microseconds);
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 1;
    const bool measure = argc > 2 && std::strcmp(argv[2], "measure") == 0;
    if (measure) {
        underneath = os::current;
        measuring = *underneath;
        measuring.nanosleep = counted_nanosleep;
        measuring.usleep = counted_usleep;
        os::install(&measuring);
    }
    const auto start = std::chrono::steady_clock::now();
    for (int run = 0; run < runs; ++run) {
        unsigned char serial[8] = {0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
        const int result = plat5_Fetch_ID(serial);
        std::printf("%d", result);
        for (unsigned char byte : serial)
            std::printf(" %02X", byte);
        std::printf("\n");
    }
    if (measure && runs > 0) {
        const auto wall = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
        std::fprintf(stderr, "one read: %lld us of waits asked for, %lld us of wall-clock time\n",
                     waited_ns / 1000 / runs, static_cast<long long>(wall) / runs);
    }
    return 0;
}
