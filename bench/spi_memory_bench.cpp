// spinor_read of 1 MiB on the production path against the bare
// SPI_IOC_MESSAGE(2) calls it has to make.
//
// There is no SPI memory here, so the descriptor is /dev/null: it refuses
// every spidev request at once (ENOTTY). Refused, spinor_read would stop at
// its first chunk, so both sides run on a table whose ioctl makes the real
// system call and then counts the message as done (its length): spinor_read
// then makes all 65 messages of 1 MiB (64 full chunks and the address-only
// one), and the bare loop makes the same 65 messages straight into the
// destination. What the library adds is its bounce buffer: zeroing it once
// and copying each chunk out of it.
//
// A second pair lets the "done" message also write its receive buffer, as
// the kernel copies the bytes out of its own bounce buffer: a fairer picture
// of a device that answers, where each side pays that copy too.
#include "os/linux.h"
#include "os/os.h"
#include "ratio_reporter.h"
#include "slotio.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int length = 1 << 20;
constexpr int chunk = 16384;
int null_fd = -1;
bool kernel_copies = false; // the "done" message writes its receive buffers
std::vector<unsigned char> destination(length);

// The real system call, refused by /dev/null, then taken as done.
int done_ioctl(int fd, unsigned long code, void *arg)
{
    const int refused = ::ioctl(fd, code, arg);
    benchmark::DoNotOptimize(refused);
    const auto *t = static_cast<const spi_ioc_transfer *>(arg);
    const size_t n = _IOC_SIZE(code) / sizeof(spi_ioc_transfer);
    int total = 0;
    for (size_t i = 0; i < n; ++i) {
        if (kernel_copies && t[i].rx_buf)
            std::memset(reinterpret_cast<void *>(t[i].rx_buf), 0x5A, t[i].len);
        total += static_cast<int>(t[i].len);
    }
    return total;
}

slotio::os::Ops done_ops;

// The messages spinor_read makes, written by hand: the command and address,
// then the chunk received straight into the destination.
int bare_messages(unsigned char *data)
{
    int rc = 0;
    for (int i = 0, address = 0; i <= length / chunk; ++i, address += chunk) {
        unsigned char cmd[10] = {0x03, static_cast<unsigned char>(address >> 16),
                                 static_cast<unsigned char>(address >> 8),
                                 static_cast<unsigned char>(address)};
        spi_ioc_transfer t[2];
        std::memset(t, 0, sizeof t);
        t[0].tx_buf = reinterpret_cast<uintptr_t>(cmd);
        t[0].len = 4;
        t[0].bits_per_word = 8;
        t[1].rx_buf = reinterpret_cast<uintptr_t>(data + static_cast<size_t>(i) * chunk);
        t[1].len = i < length / chunk ? chunk : 0;
        t[1].bits_per_word = 8;
        rc = done_ioctl(null_fd, SPI_IOC_MESSAGE(2), t);
    }
    return rc;
}

void BM_spinor_read_1MiB(benchmark::State &state)
{
    kernel_copies = false;
    for (auto _ : state)
        benchmark::DoNotOptimize(spinor_read(null_fd, 0, destination.data(), length));
    state.SetBytesProcessed(state.iterations() * length);
}
BENCHMARK(BM_spinor_read_1MiB);

void BM_bare_messages_1MiB(benchmark::State &state)
{
    kernel_copies = false;
    for (auto _ : state)
        benchmark::DoNotOptimize(bare_messages(destination.data()));
    state.SetBytesProcessed(state.iterations() * length);
}
BENCHMARK(BM_bare_messages_1MiB);

void BM_spinor_read_1MiB_kernel_copies(benchmark::State &state)
{
    kernel_copies = true;
    for (auto _ : state)
        benchmark::DoNotOptimize(spinor_read(null_fd, 0, destination.data(), length));
    state.SetBytesProcessed(state.iterations() * length);
}
BENCHMARK(BM_spinor_read_1MiB_kernel_copies);

void BM_bare_messages_1MiB_kernel_copies(benchmark::State &state)
{
    kernel_copies = true;
    for (auto _ : state)
        benchmark::DoNotOptimize(bare_messages(destination.data()));
    state.SetBytesProcessed(state.iterations() * length);
}
BENCHMARK(BM_bare_messages_1MiB_kernel_copies);

// Both sides must meet the same refusal and make the same messages.
bool check_floor()
{
    spi_ioc_transfer t[2] = {};
    errno = 0;
    if (::ioctl(null_fd, SPI_IOC_MESSAGE(2), t) != -1 || errno != ENOTTY) {
        std::fprintf(stderr, "spi_memory_bench: /dev/null answered SPI_IOC_MESSAGE (%s)\n",
                     std::strerror(errno));
        return false;
    }
    kernel_copies = true;
    std::memset(destination.data(), 0, destination.size());
    const int rc = spinor_read(null_fd, 0, destination.data(), length);
    if (rc != 0 || destination.front() != 0x5A || destination.back() != 0x5A) {
        std::fprintf(stderr, "spi_memory_bench: spinor_read did not make every message (%d)\n", rc);
        return false;
    }
    return bare_messages(destination.data()) == 4;
}

} // namespace

int main(int argc, char **argv)
{
    if (!slotio_bench::initialize(argc, argv))
        return 1;
    null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0) {
        std::perror("spi_memory_bench: /dev/null");
        return 1;
    }
    done_ops = *slotio::os::current;
    done_ops.ioctl = done_ioctl;
    slotio::os::install(&done_ops);
    if (!check_floor())
        return 1;

    slotio_bench::RatioReporter reporter(benchmark::CreateDefaultDisplayReporter());
    slotio_bench::run(reporter);
    if (!reporter.empty())
        slotio_bench::print_ratio(
            "spinor_read 1 MiB / bare messages",
            reporter.time_ratio("BM_spinor_read_1MiB", "BM_bare_messages_1MiB"));
    if (!reporter.empty())
        slotio_bench::print_ratio("spinor_read 1 MiB / bare messages, kernel copies",
                                  reporter.time_ratio("BM_spinor_read_1MiB_kernel_copies",
                                                      "BM_bare_messages_1MiB_kernel_copies"));
    slotio::os::install(nullptr);
    ::close(null_fd);
    return 0;
}
