// How many bytes a sim-flavour program reads from an I2C EEPROM served by
// pacsim with eeprom_read_byte, against one slot register read on the same
// pacsim.
//
// A random read is three exchanges with pacsim (BLKFLSBUF, the address
// transfer, the receive) and the driver's own 10 microsecond pause after the
// address; a 24c512 on a real 100 kHz bus takes about 0.6 ms for the same
// read (some 1700 bytes per second), so the simulator is no bottleneck while
// its byte rate stays well above that.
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
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace wire = pacsim::wire;

constexpr int backplane_slot = 9;
constexpr int slot_count_reg = 35;
constexpr uint16_t probe_address = 0x1234;

std::string dir; // temporary: socket, scenario, pacsim's simulated root
pid_t pacsim_pid = -1;
EepromHandle eeprom{};

void clean_up()
{
    eeprom_close(&eeprom);
    Close_Slot(backplane_slot);
    if (pacsim_pid > 0) {
        ::kill(pacsim_pid, SIGTERM);
        while (::waitpid(pacsim_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        pacsim_pid = -1;
    }
    if (!dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        dir.clear();
    }
}

[[noreturn]] __attribute__((format(printf, 1, 2))) void fail(const char *format, ...)
{
    std::fputs("i2c_eeprom_bench: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    clean_up();
    std::exit(1);
}

// pacsim serving an R3600 board with a 24c512 at 0x50 on adapter 0; the
// socket's path.
std::string start_pacsim()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/slotio-bench-XXXXXX";
    if (!::mkdtemp(templ.data()))
        fail("cannot create a directory like %s: %s", templ.c_str(), std::strerror(errno));
    dir = templ;
    const std::string socket_path = dir + "/pacsim.sock";
    const std::string scenario = dir + "/eeprom.toml";
    std::ofstream(scenario) << "[board]\ncpuinfo = \"" SLOTIO_BENCH_EXAMPLES_DIR
                               "/cpuinfo/r3600.txt\"\n"
                               "[[i2c.0.eeprom]]\naddress = 0x50\ntype = \"24c512\"\n";
    const pid_t pid = ::fork();
    if (pid < 0)
        fail("fork: %s", std::strerror(errno));
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_WRONLY);
        if (devnull >= 0)
            ::dup2(devnull, STDERR_FILENO);
        ::setenv("TMPDIR", dir.c_str(), 1);
        ::execl(SLOTIO_BENCH_PACSIM, "pacsim", "serve", "--socket", socket_path.c_str(),
                scenario.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    pacsim_pid = pid;
    for (int waited_ms = 0; waited_ms < 10000; waited_ms += 10) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pacsim_pid = -1;
            fail("%s exited before serving", SLOTIO_BENCH_PACSIM);
        }
        if (const int probe = wire::connect_socket(socket_path, 0); probe >= 0) {
            ::close(probe);
            return socket_path;
        }
        ::usleep(10000);
    }
    fail("pacsim did not come up on %s", socket_path.c_str());
}

void BM_pacsim_eeprom_read_byte(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(eeprom_read_byte(&eeprom, probe_address));
    if (eeprom_read_byte(&eeprom, probe_address) != 0xA5)
        state.SkipWithError("pacsim stopped answering");
    state.SetBytesProcessed(state.iterations());
}
BENCHMARK(BM_pacsim_eeprom_read_byte)->UseRealTime();

void BM_pacsim_inb(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(inb(backplane_slot, slot_count_reg));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_pacsim_inb)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (!slotio_bench::initialize(argc, argv))
        return 1;
    const std::string socket_path = start_pacsim();
    ::setenv(wire::socket_env, socket_path.c_str(), 1);
    if (Open_Slot(backplane_slot) != 0)
        fail("Open_Slot(%d) failed against pacsim on %s", backplane_slot, socket_path.c_str());
    // Writes allowed, then one byte to read back again and again.
    eeprom_disable_wp();
    if (eeprom_open("/dev/i2c-0", 0x50, 2, 10, &eeprom) != 0)
        fail("eeprom_open failed against pacsim on %s", socket_path.c_str());
    if (eeprom_write_byte(&eeprom, probe_address, 0xA5) != 0 ||
        eeprom_read_byte(&eeprom, probe_address) != 0xA5)
        fail("the EEPROM on pacsim did not keep the byte written");

    slotio_bench::RatioReporter reporter(benchmark::CreateDefaultDisplayReporter());
    slotio_bench::run(reporter);
    if (!reporter.empty())
        slotio_bench::print_ratio(
            "eeprom_read_byte time / pacsim inb time",
            reporter.time_ratio("BM_pacsim_eeprom_read_byte", "BM_pacsim_inb"));
    clean_up();
    return 0;
}
