// Runs a program as a child process and collects its standard output,
// standard error and exit status.
#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace slotio_test {

struct Outcome {
    std::string out;
    std::string err;
    int status = -1; // exit status, or 128 + signal
};

// A program started with start_program and not yet collected.
struct Running {
    pid_t pid = -1;
    int out = -1; // our ends of its standard output and error
    int err = -1;
};

// Sets "NAME=value" entries in the environment; "NAME=" alone unsets NAME.
inline void apply_env(const std::vector<std::string> &env)
{
    for (const std::string &e : env) {
        const size_t eq = e.find('=');
        const std::string name = e.substr(0, eq), value = e.substr(eq + 1);
        if (value.empty())
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str(), 1);
    }
}

// Starts a program; `env` entries are set in the child (see apply_env).
inline Running start_program(const std::vector<std::string> &argv,
                             const std::vector<std::string> &env = {})
{
    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC))
        return {};
    if (pipe2(err_pipe, O_CLOEXEC)) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
#ifdef PACSIM_LIBRARY_DIR
        // The whole-program tests run the one build of each tool on pacsim:
        // pacsim's build of libslotio.so.0 is found first, as `pacsim serve`
        // tells a user to arrange. "LD_LIBRARY_PATH=" in `env` gives a
        // program the controller's build instead.
        setenv("LD_LIBRARY_PATH", PACSIM_LIBRARY_DIR, 1);
#endif
        apply_env(env);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    return {pid, out_pipe[0], err_pipe[0]};
}

// Collects what a started program printed and its status. A program still
// running `timeout_ms` after the call (-1: no limit) is killed and gets the
// status 128 + SIGKILL.
inline Outcome finish_program(Running &r, int timeout_ms = -1)
{
    Outcome o;
    if (r.pid <= 0)
        return o;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    pollfd fds[2] = {{r.out, POLLIN, 0}, {r.err, POLLIN, 0}};
    int open_streams = 2;
    bool killed = false;
    while (open_streams > 0) {
        int wait_ms = -1;
        if (timeout_ms >= 0 && !killed) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            wait_ms = static_cast<int>(std::max<long long>(0, left.count()));
        }
        const int n = poll(fds, 2, wait_ms);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        if (n == 0) {
            kill(r.pid, SIGKILL); // its pipes close with it
            killed = true;
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !fds[i].revents)
                continue;
            char buf[4096];
            const ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_streams;
            } else {
                (i == 0 ? o.out : o.err).append(buf, static_cast<size_t>(got));
            }
        }
    }
    for (pollfd &f : fds)
        if (f.fd >= 0)
            close(f.fd);
    int st = 0;
    waitpid(r.pid, &st, 0);
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r = {};
    return o;
}

// Reads the standard output of a started program into `seen` until it holds
// `lines` lines, or `timeout_ms` have passed, or the program closed it.
// Whether it got them. What is read here is not in finish_program's outcome.
inline bool read_lines(Running &r, std::string &seen, size_t lines, int timeout_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    const auto count = [&seen] {
        return static_cast<size_t>(std::count(seen.begin(), seen.end(), '\n'));
    };
    while (count() < lines) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fd = {r.out, POLLIN, 0};
        const int n = poll(&fd, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        char buf[4096];
        const ssize_t got = read(r.out, buf, sizeof buf);
        if (got <= 0)
            return false;
        seen.append(buf, static_cast<size_t>(got));
    }
    return true;
}

// Waits for a child process; its status (128 + signal when a signal ended
// it), or -1 when it was still running after `timeout_ms` and was killed.
inline int wait_child(pid_t pid, int timeout_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int st = 0;
    while (waitpid(pid, &st, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            return -1;
        }
        usleep(10000);
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Runs a program to its end; `env` as for start_program.
inline Outcome run_program(const std::vector<std::string> &argv,
                           const std::vector<std::string> &env = {})
{
    Running r = start_program(argv, env);
    return finish_program(r);
}

// A socket path where no pacsim listens.
inline std::string no_pacsim_socket() { return "PACSIM_SOCKET=/nonexistent/pacsim.sock"; }

// What a sim-flavour program says once on standard error when no pacsim
// serves on no_pacsim_socket().
inline std::string no_pacsim_said()
{
    return "slotio: no pacsim is serving on /nonexistent/pacsim.sock; start one with \"pacsim "
           "serve SCENARIO\", or run the program with \"pacsim run SCENARIO -- PROGRAM\"\n";
}

// `argv` with bounds, for a program that might otherwise wait or allocate for
// ever: timeout(1) kills it after `seconds` (exit status 137), and prlimit(1)
// caps its address space at `megabytes`, so an allocation beyond fails. The
// cap is left out under AddressSanitizer, whose shadow memory alone needs
// far more address space.
inline std::vector<std::string> bounded(const std::vector<std::string> &argv, int seconds,
                                        long long megabytes)
{
    std::vector<std::string> out = {"/usr/bin/timeout", "-s", "KILL", std::to_string(seconds)};
#if !defined(__SANITIZE_ADDRESS__)
    out.insert(out.end(), {"/usr/bin/prlimit", "--as=" + std::to_string(megabytes << 20), "--"});
#else
    (void)megabytes;
#endif
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

// `pacsim run SCENARIO -- PROGRAM ARGS...`
inline Outcome under_pacsim(const std::string &scenario, std::vector<std::string> program,
                            const std::vector<std::string> &pacsim_options = {})
{
    std::vector<std::string> argv = {PACSIM_BIN, "run"};
    argv.insert(argv.end(), pacsim_options.begin(), pacsim_options.end());
    argv.push_back(scenario);
    argv.push_back("--");
    argv.insert(argv.end(), program.begin(), program.end());
    return run_program(argv);
}

} // namespace slotio_test
