// Replays a fuzz target's corpus without libFuzzer: every file of the
// directories (or the files) named on the command line goes once through
// LLVMFuzzerTestOneInput, each in a child process of its own, so that one
// input that crashes, hangs or runs out of memory is reported by name and
// the others still run. Exit status 0 when every input passed.
//
// A file whose name ends in ".repeat" is a recipe for an input too large to
// keep: its first line is a count N, its second line a prefix, its third a
// unit and the rest of the file a suffix; the input is the prefix, the unit
// N times, then the suffix (the line ends of the prefix and the unit are not
// part of them).
#include "support/files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

#if defined(__SANITIZE_ADDRESS__)
// An input that makes the program allocate without end fails with the
// allocator's report instead of taking the machine's memory.
extern "C" const char *__asan_default_options() { return "max_allocation_size_mb=256"; }
#endif

namespace {

namespace fs = std::filesystem;

// Longest time one input may take, in seconds (FUZZ_REPLAY_TIMEOUT overrides).
constexpr int default_timeout_s = 20;

bool expand_repeat(const std::string &recipe, std::string &out)
{
    const size_t l1 = recipe.find('\n');
    const size_t l2 = l1 == std::string::npos ? l1 : recipe.find('\n', l1 + 1);
    const size_t l3 = l2 == std::string::npos ? l2 : recipe.find('\n', l2 + 1);
    if (l3 == std::string::npos)
        return false;
    char *end = nullptr;
    const unsigned long count = std::strtoul(recipe.c_str(), &end, 10);
    if (end != recipe.c_str() + l1 || count > 10'000'000)
        return false;
    const std::string unit = recipe.substr(l2 + 1, l3 - l2 - 1);
    out = recipe.substr(l1 + 1, l2 - l1 - 1);
    out.reserve(out.size() + count * unit.size() + recipe.size());
    for (unsigned long i = 0; i < count; ++i)
        out += unit;
    out += recipe.substr(l3 + 1);
    return true;
}

// Runs one input in this (child) process and exits.
[[noreturn]] void run_input(const std::string &input)
{
    // The library's trace lines and messages go to standard output; the
    // sanitizers and the targets' checks report on standard error.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0)
        dup2(null, STDOUT_FILENO);
#if !defined(__SANITIZE_ADDRESS__)
    const rlimit memory{1ul << 30, 1ul << 30};
    setrlimit(RLIMIT_AS, &memory);
#endif
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.data()), input.size());
    std::exit(0);
}

// Waits for the child up to `timeout_s`; its outcome in words, empty when it
// passed.
std::string wait_for(pid_t pid, int timeout_s)
{
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        int ready;
        do
            ready = poll(&p, 1, timeout_s * 1000);
        while (ready < 0 && errno == EINTR);
        close(pidfd);
        if (ready == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return "did not finish within " + std::to_string(timeout_s) + " s";
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status))
        return std::string("killed by signal ") + strsignal(WTERMSIG(status));
    if (WEXITSTATUS(status) != 0)
        return "exit status " + std::to_string(WEXITSTATUS(status));
    return "";
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR|FILE...\n", argv[0]);
        return 2;
    }
    int timeout_s = default_timeout_s;
    if (const char *t = std::getenv("FUZZ_REPLAY_TIMEOUT"); t && std::atoi(t) > 0)
        timeout_s = std::atoi(t);

    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        if (fs::is_directory(argv[i], ec)) {
            for (const fs::directory_entry &e : fs::directory_iterator(argv[i]))
                if (e.is_regular_file())
                    files.push_back(e.path());
        } else {
            files.emplace_back(argv[i]);
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 2;
    }

    std::vector<std::string> failed;
    for (const fs::path &file : files) {
        std::string input = slotio_test::read_file(file);
        if (file.extension() == ".repeat") {
            std::string expanded;
            if (!expand_repeat(input, expanded)) {
                failed.push_back(file.filename().string() + ": not a repeat recipe");
                continue;
            }
            input = std::move(expanded);
        }
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid < 0) {
            std::perror("fork");
            return 2;
        }
        if (pid == 0)
            run_input(input);
        const std::string outcome = wait_for(pid, timeout_s);
        if (!outcome.empty())
            failed.push_back(file.filename().string() + ": " + outcome);
    }

    std::printf("%zu inputs replayed, %zu failed\n", files.size(), failed.size());
    for (const std::string &f : failed)
        std::printf("FAILED %s\n", f.c_str());
    return failed.empty() ? 0 : 1;
}
