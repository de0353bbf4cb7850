// How many register reads a sim-flavour program gets from pacsim, against the
// rate of the bare Unix-socket round trip underneath; and how many bytes per
// second spinor_read gets from pacsim's SPI memory.
//
// Both sides carry one request-sized message (48 bytes) each way over a
// SOCK_SEQPACKET socket to another process and wait for the answer: pacsim
// serving a Geode controller on one side, a child that echoes every message
// on the other. What pacsim and the client backend add to the round trip is
// the difference.
#include "bench_pacsim.h"
#include "os/os.h"
#include "ratio_reporter.h"
#include "sim/common/connect.h"
#include "sim/common/protocol.h"
#include "slotio.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace wire = pacsim::wire;

constexpr size_t message_size = wire::request_size;
static_assert(message_size == 48, "a slot request travels as 48 bytes");

constexpr int backplane_slot = 9;
constexpr int slot_count_reg = 35;
constexpr unsigned char geode_slot_count_value = 7; // examples/geode.toml: eight slots
constexpr int spi_bytes = 1 << 20;                  // the MRAM added to the scenario

int spi_fd = -1; // /dev/spidev0.0 on pacsim

slotio_bench::BenchPacsim served;
pid_t echo_pid = -1;
int echo_fd = -1; // our end of the socket pair with the echo child

void clean_up()
{
    Close_Slot(backplane_slot);
    if (spi_fd >= 0)
        slotio::os::close(spi_fd);
    spi_fd = -1;
    served.stop();
    if (echo_fd >= 0)
        ::close(echo_fd); // the echo child sees the end and leaves
    echo_fd = -1;
    if (echo_pid > 0) {
        while (::waitpid(echo_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        echo_pid = -1;
    }
}

// A child that answers every message on `fd` with the same bytes.
[[noreturn]] void echo_loop(int fd)
{
    wire::Message m;
    for (;;) {
        const ssize_t n = ::recv(fd, &m, sizeof m, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || ::send(fd, &m, static_cast<size_t>(n), MSG_NOSIGNAL) != n)
            ::_exit(0);
    }
}

void start_echo()
{
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0)
        slotio_bench::fail("socketpair: %s", std::strerror(errno));
    const pid_t pid = ::fork();
    if (pid < 0)
        slotio_bench::fail("fork: %s", std::strerror(errno));
    if (pid == 0) {
        ::close(sv[0]);
        echo_loop(sv[1]);
    }
    ::close(sv[1]);
    echo_pid = pid;
    echo_fd = sv[0];
}

void BM_pacsim_inb(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(inb(backplane_slot, slot_count_reg));
    // A pacsim that went away makes every read fail fast and yield 0.
    if (inb(backplane_slot, slot_count_reg) != geode_slot_count_value)
        state.SkipWithError("pacsim stopped answering");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_pacsim_inb)->UseRealTime();

void BM_bare_roundtrip(benchmark::State &state)
{
    wire::Message m{};
    m.op = wire::op_request;
    m.slot = backplane_slot;
    m.code = SLOT_READ_REG;
    SlotRequest req{};
    req.reg = slot_count_reg;
    std::memcpy(m.words, &req, sizeof req);
    const int fd = echo_fd;
    for (auto _ : state) {
        if (::send(fd, &m, message_size, MSG_NOSIGNAL) != static_cast<ssize_t>(message_size) ||
            ::recv(fd, &m, sizeof m, 0) != static_cast<ssize_t>(message_size)) {
            state.SkipWithError("the echo child stopped answering");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_bare_roundtrip)->UseRealTime();

// Bytes per second that spinor_read moves from pacsim's SPI memory: 1 MiB
// in 65 messages, each 16 KiB crossing the socket in one frame.
void BM_pacsim_spinor_read_1MiB(benchmark::State &state)
{
    static std::vector<unsigned char> data(spi_bytes);
    for (auto _ : state) {
        if (spinor_read(spi_fd, 0, data.data(), spi_bytes) != 0) {
            state.SkipWithError("spinor_read failed against pacsim");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * spi_bytes);
}
BENCHMARK(BM_pacsim_spinor_read_1MiB)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (!slotio_bench::initialize(argc, argv))
        return 1;

    slotio_bench::on_failure("pacsim_roundtrip_bench", clean_up);
    start_echo();
    // The Geode controller with a 1 MiB MRAM behind /dev/spidev0.0.
    served.serve(slotio_bench::example_scenario("geode.toml") +
                 "\n[spi.0.0]\nkind = \"mram\"\nsize = " + std::to_string(spi_bytes) + "\n");
    const std::string &socket_path = served.socket_path();
    if (Open_Slot(backplane_slot) != 0)
        slotio_bench::fail("Open_Slot(%d) failed against pacsim on %s", backplane_slot,
                           socket_path.c_str());
    const unsigned char count = inb(backplane_slot, slot_count_reg);
    if (count != geode_slot_count_value)
        slotio_bench::fail("inb(%d, %d) read %u from the Geode scenario, expected %u",
                           backplane_slot, slot_count_reg, count, geode_slot_count_value);

    spi_fd = slotio::os::open("/dev/spidev0.0", O_RDWR);
    if (spi_fd < 0)
        slotio_bench::fail("cannot open /dev/spidev0.0 on pacsim: %s", std::strerror(errno));

    slotio_bench::RatioReporter reporter(benchmark::CreateDefaultDisplayReporter());
    slotio_bench::run(reporter);
    if (!reporter.empty())
        slotio_bench::print_ratio("pacsim inb rate / bare round-trip rate",
                                  reporter.time_ratio("BM_bare_roundtrip", "BM_pacsim_inb"));

    clean_up();
    return 0;
}
