// pacsim for the benchmarks that measure a sim-flavour program against it,
// and the one way those programs give up.
#pragma once

#include <string>
#include <sys/types.h>

namespace slotio_bench {

// Names the program in fail()'s message and the clean-up fail() runs first.
void on_failure(const char *program, void (*clean_up)());

// Prints "PROGRAM: message" on standard error, runs the clean-up, exits with 1.
[[noreturn]] __attribute__((format(printf, 1, 2))) void fail(const char *format, ...);

// pacsim serving one scenario, in a temporary folder of its own that holds
// the scenario, a link to the examples' CPU texts (so a scenario names them
// as "cpuinfo/NAME.txt"), the socket and pacsim's simulated root. The folder
// goes with stop() even when pacsim has to be killed.
class BenchPacsim {
  public:
    BenchPacsim() = default;
    BenchPacsim(const BenchPacsim &) = delete;
    BenchPacsim &operator=(const BenchPacsim &) = delete;
    ~BenchPacsim() { stop(); }

    // Writes `scenario` (scenario text), starts `pacsim serve`, waits until
    // it takes a connection and points PACSIM_SOCKET at it; fail()s if
    // pacsim exits or does not come up within 10 s.
    void serve(const std::string &scenario);

    const std::string &socket_path() const { return socket_; }

    // SIGTERM, then SIGKILL after 5 s; removes the folder. Safe to repeat.
    void stop();

  private:
    std::string dir_;
    std::string socket_;
    pid_t pid_ = -1;
};

// The text of an example scenario (examples/NAME), to serve as it is or with
// more tables added.
std::string example_scenario(const std::string &name);

} // namespace slotio_bench
