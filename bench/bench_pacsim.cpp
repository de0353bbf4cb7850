/*
 * Starts pacsim in a fresh temporary folder for a benchmark, stops it, and gives the benchmark
 * programs one way to give up. fail() prints its message after the name set by on_failure(), runs
 * the registered clean-up and exits with 1. serve() writes the scenario and a cpuinfo link, forks
 * pacsim, polls until its socket takes a connection, then exports the socket path. stop() ends the
 * child and removes the folder, clearing both so a second call does nothing.
 */
#include "bench_pacsim.h"

#include "sim/common/connect.h"
#include "sim/common/protocol.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace slotio_bench {

namespace {

const char *program_name = "bench";
void (*registered_clean_up)() = nullptr;

} // namespace

void on_failure(const char *program, void (*clean_up)())
{
    program_name = program;
    registered_clean_up = clean_up;
}

void fail(const char *format, ...)
{
    std::fprintf(stderr, "%s: ", program_name);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    if (registered_clean_up)
        registered_clean_up();
    std::exit(1);
}

std::string example_scenario(const std::string &name)
{
    const std::string path = std::string(SLOTIO_BENCH_EXAMPLES_DIR) + "/" + name;
    std::ifstream in(path);
    std::ostringstream text;
    // Inserting a stream buffer sets failbit when no character gets through, so an unopenable file
    // and an empty one both end in fail().
    if (!(text << in.rdbuf()))
        fail("cannot read %s", path.c_str());
    return text.str();
}

void BenchPacsim::serve(const std::string &scenario)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/slotio-bench-XXXXXX";
    // mkdtemp rewrites the XXXXXX inside templ's own buffer, so templ names the created folder
    // afterwards.
    if (!::mkdtemp(templ.data()))
        fail("cannot create a directory like %s: %s", templ.c_str(), std::strerror(errno));
    dir_ = templ;
    socket_ = dir_ + "/pacsim.sock";
    if (const std::string problem = pacsim::wire::socket_path_problem(socket_); !problem.empty())
        fail("%s", problem.c_str());
    const std::string scenario_path = dir_ + "/scenario.toml";
    if (!(std::ofstream(scenario_path) << scenario) ||
        ::symlink(SLOTIO_BENCH_EXAMPLES_DIR "/cpuinfo", (dir_ + "/cpuinfo").c_str()) != 0)
        fail("cannot write %s: %s", scenario_path.c_str(), std::strerror(errno));

    const pid_t pid = ::fork();
    if (pid < 0)
        fail("fork: %s", std::strerror(errno));
    if (pid == 0) {
        // The child's standard error goes to /dev/null when it can be opened; a failed exec leaves
        // with status 127.
        const int devnull = ::open("/dev/null", O_WRONLY);
        if (devnull >= 0)
            ::dup2(devnull, STDERR_FILENO);
        // pacsim makes its simulated root below TMPDIR: keep it in our folder.
        ::setenv("TMPDIR", dir_.c_str(), 1);
        ::execl(SLOTIO_BENCH_PACSIM, "pacsim", "serve", "--socket", socket_.c_str(),
                scenario_path.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    pid_ = pid;
    // Polls 1000 times, 10 ms apart, about 10 s in all.
    for (int waited_ms = 0; waited_ms < 10000; waited_ms += 10) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child has been reaped, so pid_ is cleared and stop() will not signal it.
            pid_ = -1;
            fail("%s exited (status %d) before serving", SLOTIO_BENCH_PACSIM,
                 WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        }
        if (const int probe = pacsim::wire::connect_socket(socket_, 0); probe >= 0) {
            ::close(probe);
            ::setenv(pacsim::wire::socket_env, socket_.c_str(), 1);
            return;
        }
        ::usleep(10000);
    }
    fail("pacsim did not come up on %s", socket_.c_str());
}

void BenchPacsim::stop()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        bool gone = false;
        // Gives SIGTERM up to 500 polls, 10 ms apart.
        for (int waited_ms = 0; waited_ms < 5000 && !gone; waited_ms += 10) {
            gone = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
            if (!gone)
                ::usleep(10000);
        }
        if (!gone) {
            ::kill(pid_, SIGKILL);
            // The blocking wait reaps the killed child, retrying only while interrupted.
            while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        pid_ = -1;
    }
    if (!dir_.empty()) {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing, which matters when the
        // destructor calls stop().
        std::filesystem::remove_all(dir_, ec);
        dir_.clear();
    }
}

} // namespace slotio_bench
