// A sim-flavour program that drives an SPI memory through the library's SPI
// calls, for pacsim's tests. The first argument is the spidev device; each
// further argument group is one step, done in order, each printing one line:
//
//   init MODE BITS SPEED    spinor_init: "init: <result>"
//   write ADDR LEN SEED     spinor_write of LEN pattern bytes: "write: <result>"
//   read ADDR LEN SEED      spinor_read of LEN bytes, compared with the
//                           pattern: "read: <result>, as written" or
//                           "read: <result>, differs at <offset>"
//   status                  spinor_rdsr: "status: 0x02 (<result>)"
//   wren | sleep | wake     "wren: <result>"
//
// Numbers are decimal or 0x... Exits 0 when every argument was understood,
// 2 otherwise, 1 when the device cannot be opened.
#include "os/os.h"

#include "slotio.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>

namespace {

long number(const char *text) { return std::strtol(text, nullptr, 0); }

// The bytes a write of SEED puts at each offset.
unsigned char pattern(long offset, long seed)
{
    return static_cast<unsigned char>(offset * 13 + seed + (offset >> 8));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const int fd = slotio::os::open(argv[1], O_RDWR);
    if (fd < 0) {
        std::printf("open %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        const std::string step = argv[i];
        const int left = argc - i - 1;
        if (step == "init" && left >= 3) {
            const int rc = spinor_init(fd, static_cast<unsigned char>(number(argv[i + 1])),
                                       static_cast<unsigned char>(number(argv[i + 2])),
                                       static_cast<unsigned>(number(argv[i + 3])), 0);
            std::printf("init: %d\n", rc);
            i += 3;
        } else if ((step == "write" || step == "read") && left >= 3) {
            const long address = number(argv[i + 1]), length = number(argv[i + 2]),
                       seed = number(argv[i + 3]);
            std::vector<unsigned char> data(static_cast<size_t>(length));
            for (long k = 0; k < length; ++k)
                data[static_cast<size_t>(k)] = step == "write" ? pattern(k, seed) : 0;
            if (step == "write") {
                std::printf("write: %d\n", spinor_write(fd, static_cast<int>(address), data.data(),
                                                        static_cast<int>(length)));
            } else {
                const int rc = spinor_read(fd, static_cast<int>(address), data.data(),
                                           static_cast<int>(length));
                long differs = -1;
                for (long k = 0; k < length && differs < 0; ++k)
                    if (data[static_cast<size_t>(k)] != pattern(k, seed))
                        differs = k;
                if (differs < 0)
                    std::printf("read: %d, as written\n", rc);
                else
                    std::printf("read: %d, differs at %ld\n", rc, differs);
            }
            i += 3;
        } else if (step == "status") {
            unsigned char status = 0;
            const int rc = spinor_rdsr(fd, &status);
            std::printf("status: 0x%02x (%d)\n", status, rc);
        } else if (step == "wren" || step == "sleep" || step == "wake") {
            const int rc = step == "wren"    ? spinor_wren(fd)
                           : step == "sleep" ? spinor_sleep(fd)
                                             : spinor_wake(fd);
            std::printf("%s: %d\n", step.c_str(), rc);
        } else {
            std::fprintf(stderr, "spi_client: cannot do %s\n", argv[i]);
            return 2;
        }
        std::fflush(stdout);
    }
    slotio::os::close(fd);
    return 0;
}
