// The wall-clock time of slotbus_test on a good eight-slot controller of
// test fixtures under pacsim, against the sleeps the tool itself makes (per
// slot 2 to 8: 20 pauses of 100 ms in the timer test and 10 of 1.5 ms in the
// interrupt test; 30 of 1 ms in the tick test), slept for real in the same
// run. The ratio is what the simulator and the tool's own register traffic
// add to the time the test must take on any controller.
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr int tested_slots = 7; // slots 2 to 8

// slotbus_test under `pacsim run`, started in the directory that holds the
// slot_tally it runs as "./slot_tally"; its exit status.
int run_slotbus_test()
{
    const std::string pacsim = SLOTIO_BENCH_PACSIM;
    const std::string scenario = std::string(SLOTIO_BENCH_EXAMPLES_DIR) + "/fixtures.toml";
    const std::string tool = std::string(SLOTIO_BENCH_TOOLS_BIN_DIR) + "/slotbus_test";
    const std::string script = "cd \"$0\" && exec ./slotbus_test";
    const char *argv[] = {pacsim.c_str(), "run", scenario.c_str(), "--",
                          "/bin/sh",      "-c",  script.c_str(),   SLOTIO_BENCH_TOOLS_BIN_DIR,
                          nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

void BM_slotbus_test_good_controller(benchmark::State &state)
{
    for (auto _ : state) {
        if (const int status = run_slotbus_test(); status != 0) {
            state.SkipWithError(("slotbus_test ended with status " + std::to_string(status) +
                                 " on the good controller")
                                    .c_str());
            break;
        }
    }
}
BENCHMARK(BM_slotbus_test_good_controller)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_the_tools_own_sleeps(benchmark::State &state)
{
    for (auto _ : state) {
        for (int slot = 0; slot < tested_slots; ++slot) {
            for (int i = 0; i < 20; ++i)
                usleep(100000);
            for (int i = 0; i < 10; ++i)
                usleep(1500);
        }
        for (int i = 0; i < 30; ++i)
            usleep(1000);
    }
}
BENCHMARK(BM_the_tools_own_sleeps)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    if (!slotio_bench::initialize(argc, argv))
        return 1;
    slotio_bench::RatioReporter reporter(benchmark::CreateDefaultDisplayReporter());
    slotio_bench::run(reporter);
    if (!reporter.empty())
        slotio_bench::print_ratio(
            "slotbus_test time / its own sleeps",
            reporter.time_ratio("BM_slotbus_test_good_controller", "BM_the_tools_own_sleeps"));
    return 0;
}
