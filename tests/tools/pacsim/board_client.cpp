// A sim-flavour program that reaches the board's ports, /dev/watchdog,
// /proc/uptime and the shell through the library's seam, for pacsim's tests.
// Each argument group is one step, done in order, each printing one line:
//
//   iopl LEVEL        "iopl 3: ok" or "iopl 3: <error text>"
//   out PORT VALUE    writes a byte to a port (numbers decimal or 0x..)
//   in PORT           "in 0x7c: 0xf3"
//   open              opens /dev/watchdog: "open: ok" or "open: <error text>"
//   timeout SECONDS   WDIOC_SETTIMEOUT: "timeout: 4" or "timeout: <error text>"
//   keepalive         WDIOC_KEEPALIVE: "keepalive: ok" ...
//   write TEXT        writes TEXT to /dev/watchdog: "write: 1"
//   close             closes /dev/watchdog: "close: ok"
//   sleep MS          sleeps (no line)
//   uptime            the first number of /proc/uptime: "uptime: 350735.47"
//   shell COMMAND     runs COMMAND as the library runs its shell commands,
//                     printing its output, then "status N"
//   foreign SLOT      opens /dev/slotSLOT and sends it I2C_FUNCS, whose
//                     argument is one unsigned long at the end of readable
//                     memory: "foreign: <error text>, argument untouched"
//
// Exits 0 when every argument was understood, 2 otherwise.
#include "os/os.h"
#include "support/guarded_bytes.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/watchdog.h>
#include <string>
#include <sys/wait.h>

namespace os = slotio::os;

namespace {

int watchdog_fd = -1;

unsigned number(const char *text) { return static_cast<unsigned>(std::strtoul(text, nullptr, 0)); }

void result(const char *what, int rc)
{
    std::printf("%s: %s\n", what, rc == 0 ? "ok" : std::strerror(errno));
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string step = argv[i];
        const bool has_arg = i + 1 < argc;
        if (step == "iopl" && has_arg) {
            const int level = static_cast<int>(number(argv[++i]));
            result(("iopl " + std::to_string(level)).c_str(), os::port::iopl(level));
        } else if (step == "out" && i + 2 < argc) {
            const unsigned port = number(argv[i + 1]), value = number(argv[i + 2]);
            i += 2;
            os::port::out(static_cast<unsigned char>(value), static_cast<unsigned short>(port));
        } else if (step == "in" && has_arg) {
            const unsigned port = number(argv[++i]);
            std::printf("in 0x%02x: 0x%02x\n", port,
                        os::port::in(static_cast<unsigned short>(port)));
        } else if (step == "open") {
            // A failed open keeps the descriptor that is open already.
            const int fd = os::open("/dev/watchdog", O_RDWR);
            if (fd >= 0)
                watchdog_fd = fd;
            result("open", fd >= 0 ? 0 : -1);
        } else if (step == "timeout" && has_arg) {
            int seconds = static_cast<int>(number(argv[++i]));
            if (os::ioctl(watchdog_fd, WDIOC_SETTIMEOUT, &seconds) == 0)
                std::printf("timeout: %d\n", seconds);
            else
                result("timeout", -1);
        } else if (step == "keepalive") {
            result("keepalive", os::ioctl(watchdog_fd, WDIOC_KEEPALIVE, nullptr));
        } else if (step == "write" && has_arg) {
            const char *text = argv[++i];
            const long n = os::write(watchdog_fd, text, std::strlen(text));
            if (n >= 0)
                std::printf("write: %ld\n", n);
            else
                result("write", -1);
        } else if (step == "close") {
            result("close", os::close(watchdog_fd));
            watchdog_fd = -1;
        } else if (step == "sleep" && has_arg) {
            const long ms = static_cast<long>(number(argv[++i]));
            const timespec t{ms / 1000, (ms % 1000) * 1000000};
            os::nanosleep(&t, nullptr);
        } else if (step == "uptime") {
            const int fd = os::open("/proc/uptime", O_RDONLY);
            char text[64] = {};
            if (fd < 0) {
                result("uptime", -1);
                continue;
            }
            const long n = os::read(fd, text, sizeof text - 1);
            os::close(fd);
            std::string first(text, n > 0 ? static_cast<size_t>(n) : 0);
            std::printf("uptime: %s\n", first.substr(0, first.find(' ')).c_str());
        } else if (step == "shell" && has_arg) {
            FILE *p = os::popen(argv[++i], "r");
            if (!p) {
                result("shell", -1);
                continue;
            }
            char line[256];
            while (std::fgets(line, sizeof line, p))
                std::fputs(line, stdout);
            const int st = os::pclose(p);
            std::printf("status %d\n", WIFEXITED(st) ? WEXITSTATUS(st) : -1);
        } else if (step == "foreign" && has_arg) {
            const std::string path = std::string("/dev/slot") + argv[++i];
            const int fd = os::open(path.c_str(), O_RDWR);
            slotio_test::GuardedBytes arg(sizeof(unsigned long));
            std::memset(arg.data(), 0xA5, arg.size());
            const int rc = os::ioctl(fd, I2C_FUNCS, arg.data());
            bool untouched = true;
            for (size_t b = 0; b < arg.size(); ++b)
                untouched = untouched && arg.data()[b] == 0xA5;
            std::printf("foreign: %s, argument %s\n", rc == 0 ? "ok" : std::strerror(errno),
                        untouched ? "untouched" : "changed");
            os::close(fd);
        } else {
            std::fprintf(stderr, "board_client: not understood: %s\n", argv[i]);
            return 2;
        }
        std::fflush(stdout);
    }
    return 0;
}
