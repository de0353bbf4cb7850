// A `pacsim serve` in the background for a test, on a socket of its own.
#pragma once

#include "sim/common/connect.h"
#include "support/process.h"
#include "support/temp_dir.h"

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace slotio_test {

// How a served pacsim starts, beyond its command line.
struct ServeSetup {
    int descriptor_limit = 0;     // its RLIMIT_NOFILE; 0 keeps ours
    std::vector<std::string> env; // set for it, as for start_program
};

// A `pacsim serve` in the background for the life of the object, on a
// socket of its own; run() starts programs against it.
class ServedPacsim {
  public:
    // `options` go before the scenario ("--trace", FILE).
    explicit ServedPacsim(const std::string &scenario, const std::vector<std::string> &options = {},
                          const ServeSetup &setup = {})
    {
        socket_ = dir_ / "pacsim.sock";
        std::vector<std::string> argv = {PACSIM_BIN, "serve", "--socket", socket_};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(scenario);
        std::vector<char *> args;
        for (std::string &a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            apply_env(setup.env);
            if (setup.descriptor_limit > 0) {
                const rlimit limit{static_cast<rlim_t>(setup.descriptor_limit),
                                   static_cast<rlim_t>(setup.descriptor_limit)};
                setrlimit(RLIMIT_NOFILE, &limit);
            }
            execv(PACSIM_BIN, args.data());
            _exit(127);
        }
        // The socket file appears when pacsim binds it, a moment before it
        // listens: ready means a connection is taken.
        for (int i = 0; i < 500; ++i) {
            if (const int fd = pacsim::wire::connect_socket(socket_, 1000); fd >= 0) {
                close(fd);
                break;
            }
            usleep(10000);
        }
    }
    ~ServedPacsim() { stop(); }
    ServedPacsim(const ServedPacsim &) = delete;
    ServedPacsim &operator=(const ServedPacsim &) = delete;

    Outcome run(const std::vector<std::string> &argv) const
    {
        return run_program(argv, {"PACSIM_SOCKET=" + socket_});
    }
    Running start(const std::vector<std::string> &argv) const
    {
        return start_program(argv, {"PACSIM_SOCKET=" + socket_});
    }
    Outcome pacsim(std::vector<std::string> args) const
    {
        args.insert(args.begin(), PACSIM_BIN);
        return run(args);
    }
    // Stops the server; its exit status.
    int stop()
    {
        if (pid_ <= 0)
            return status_;
        kill(pid_, SIGTERM);
        kill(pid_, SIGCONT); // a test may have stopped it
        int st = 0;
        waitpid(pid_, &st, 0);
        pid_ = -1;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return status_;
    }
    const std::string &socket() const { return socket_; }
    pid_t pid() const { return pid_; }

  private:
    TempDir dir_{"/tmp"}; // short, for the socket's path
    std::string socket_;
    pid_t pid_ = -1;
    int status_ = -1;
};

} // namespace slotio_test
