// pacsim: a simulated controller for slotio programs. `pacsim --help` lists
// the verbs (run, serve, raise, set, svg, show), command_line.cpp reads them.
#include "sim/common/connect.h"
#include "sim/common/paths.h"
#include "sim/common/protocol.h"
#include "sim/kinds/motion/motion_module.h"
#include "sim/model/controller.h"
#include "sim/model/sim_root.h"
#include "sim/pacsim/com_ports.h"
#include "sim/pacsim/command_line.h"
#include "sim/pacsim/scenario.h"
#include "sim/pacsim/server.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using pacsim::command_line_error;
using Options = pacsim::CommandLine;

volatile bool stop_requested = false;
volatile sig_atomic_t stop_signal = 0;
void on_stop(int signo)
{
    stop_requested = true;
    stop_signal = signo;
}

// How long `pacsim run`, stopped by a signal, waits for its command to end
// on the same signal before it kills it.
constexpr int command_stop_ms = 5000;

std::FILE *open_trace(const std::string &path)
{
    if (path.empty())
        return nullptr;
    if (path == "-")
        return stderr;
    std::FILE *f = std::fopen(path.c_str(), "w");
    if (!f)
        throw std::runtime_error("cannot write the trace file " + path + ": " +
                                 std::strerror(errno));
    return f;
}

// Where pacsim's stand-ins for the controller's own programs are: in the
// build tree pacsim-standins/ beside the pacsim executable; once installed
// PACSIM_INSTALLED_STANDINS, relative to the folder of the executable
// (bin/../lib/slotio/pacsim-standins), so that an installed tree can be moved.
std::string standin_dir()
{
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    const std::filesystem::path beside = self.parent_path() / "pacsim-standins";
    if (std::filesystem::is_directory(beside, ec))
        return beside.string();
    return (self.parent_path() / PACSIM_INSTALLED_STANDINS).lexically_normal().string();
}

// Where pacsim's build of libslotio.so.0 is: in the build tree lib/pacsim/
// beside bin/; once installed PACSIM_INSTALLED_LIBRARY, relative to the
// folder of the executable (bin/../lib/<multiarch>/slotio/pacsim).
std::string library_dir()
{
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    const std::filesystem::path built = self.parent_path().parent_path() / "lib" / "pacsim";
    if (std::filesystem::exists(built / "libslotio.so.0", ec))
        return built.string();
    return (self.parent_path() / PACSIM_INSTALLED_LIBRARY).lexically_normal().string();
}

// What a program needs in its environment to run on this pacsim: its socket,
// pacsim's build of libslotio.so.0 found first, and the simulated root's
// programs (systemctl, setport) found before the host's, for the command and
// the programs it starts.
std::vector<std::pair<std::string, std::string>> program_environment(const std::string &socket,
                                                                     const std::string &root)
{
    const auto prefixed = [](const std::string &first, const char *name) {
        const char *rest = std::getenv(name);
        return rest && *rest ? first + ":" + rest : first;
    };
    return {{pacsim::wire::socket_env, socket},
            {pacsim::wire::root_env, root},
            {"LD_LIBRARY_PATH", prefixed(library_dir(), "LD_LIBRARY_PATH")},
            {"PATH", pacsim::stand_ins_first(root, std::getenv("PATH"))}};
}

// The simulated controller of one scenario, with its root and server.
struct Simulation {
    pacsim::Controller controller;
    std::unique_ptr<pacsim::SimRoot> root;
    std::unique_ptr<pacsim::ComPorts> com;
    std::unique_ptr<pacsim::Server> server;
    std::FILE *trace = nullptr;

    Simulation(const std::string &scenario_path, const std::string &trace_path)
    {
        const pacsim::Scenario scenario = pacsim::load_scenario(scenario_path);
        pacsim::apply(scenario, controller);
        trace = open_trace(trace_path);
        root = std::make_unique<pacsim::SimRoot>(controller.board);
        if (std::string why; !pacsim::attach_memories(scenario, controller, root->path(), why))
            throw pacsim::ScenarioError(scenario_path + ": " + why);
        // A program opens a spidev device itself, as on the controller: under
        // the simulated root there is a file of that name for it to open.
        for (const auto &m : controller.spi_memories())
            root->write_file(m->path().substr(1), "");
        const std::string standins = standin_dir();
        root->install_program("setport", standins.empty() ? "" : standins + "/setport");
        com = std::make_unique<pacsim::ComPorts>(scenario.com, controller, *root, trace);
        server = std::make_unique<pacsim::Server>(controller, *root, trace);
        server->serve_com_ports(*com);
    }
    ~Simulation()
    {
        server.reset();
        com.reset();
        if (trace && trace != stderr)
            std::fclose(trace);
    }
};

int pidfd_open(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

pid_t child_pid = -1;
int child_status = 0;
bool child_done()
{
    if (child_pid > 0 && ::waitpid(child_pid, &child_status, WNOHANG) == child_pid) {
        child_pid = -1;
        return true;
    }
    return false;
}

// The first motion module of the controller, with its slot, or nullptr.
const pacsim::MotionModule *first_motion_module(pacsim::Controller &controller, int &slot)
{
    for (slot = 1; slot <= 8; ++slot)
        if (const auto *m = dynamic_cast<const pacsim::MotionModule *>(&controller.device(slot)))
            return m;
    return nullptr;
}

// `run --svg FILE`: draws the path; 0, or 1 when the file cannot be written.
int write_svg(pacsim::Controller &controller, const std::string &file)
{
    int slot = 0;
    const pacsim::MotionModule *m = first_motion_module(controller, slot);
    if (!m)
        return 1;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out)
        out << m->svg();
    if (!out || !out.flush()) {
        std::fprintf(stderr, "pacsim: cannot write %s: %s\n", file.c_str(), std::strerror(errno));
        return 1;
    }
    std::fprintf(stderr, "slot %d: %s\n", slot,
                 pacsim::path_caption(m->position(), m->counters().segments).c_str());
    return 0;
}

int exit_status(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 1;
}

// pacsim was told to stop while its command runs: the simulated controller
// goes first, so that the command's requests fail at once rather than wait
// for answers, then the command gets the same signal and a little while to
// end, and is killed after that.
void stop_command(Simulation &sim, int signo)
{
    sim.server.reset();
    ::kill(child_pid, signo ? signo : SIGTERM);
    for (int waited = 0; waited < command_stop_ms; waited += 10) {
        if (child_done())
            return;
        ::usleep(10000);
    }
    if (!child_done())
        ::kill(child_pid, SIGKILL);
}

int run(const Options &o)
{
    Simulation sim(o.scenario, o.trace);
    int svg_slot = 0;
    if (!o.svg.empty() && !first_motion_module(sim.controller, svg_slot)) {
        std::fprintf(stderr, "pacsim: --svg: %s has no motion module\n", o.scenario.c_str());
        return 2;
    }
    const std::string socket_path = sim.root->path() + "/pacsim.sock";
    sim.server->listen(socket_path);

    std::vector<char *> argv;
    for (const std::string &word : o.command)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    const auto environment = program_environment(socket_path, sim.root->path());
    child_pid = ::fork();
    if (child_pid < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (child_pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        for (const auto &[name, value] : environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        ::execvp(argv[0], argv.data());
        std::fprintf(stderr, "pacsim: cannot run %s: %s\n", argv[0], std::strerror(errno));
        std::fflush(stderr);
        ::_exit(127);
    }
    const int pidfd = pidfd_open(child_pid);
    if (pidfd >= 0) {
        sim.server->run(pidfd, stop_requested);
        ::close(pidfd);
    } else {
        sim.server->run(-1, stop_requested, 20, child_done);
    }
    if (stop_requested && !child_done())
        stop_command(sim, stop_signal);
    while (child_pid > 0 && ::waitpid(child_pid, &child_status, 0) < 0 && errno == EINTR) {
    }
    const int status = exit_status(child_status);
    if (!o.svg.empty() && write_svg(sim.controller, o.svg) != 0)
        return status ? status : 1;
    return status;
}

int serve(const Options &o)
{
    Simulation sim(o.scenario, o.trace);
    const std::string socket_path = pacsim::wire::socket_path(o.socket);
    sim.server->listen(socket_path);
    std::fprintf(stderr, "pacsim: serving %s on %s (root %s); stop with Ctrl-C\n",
                 o.scenario.c_str(), socket_path.c_str(), sim.root->path().c_str());
    std::string env;
    for (const auto &[name, value] : program_environment(socket_path, sim.root->path()))
        env += " " + name + "=" + pacsim::shell_quote(value);
    std::fprintf(stderr, "pacsim: run a program on it with: env%s PROGRAM\n", env.c_str());
    sim.server->run(-1, stop_requested);
    return 0;
}

// One exchange with a running pacsim; false (with a message) when none answers.
bool ask(const Options &o, pacsim::wire::Message &m, size_t size)
{
    const std::string path = pacsim::wire::socket_path(o.socket);
    if (const std::string problem = pacsim::wire::socket_path_problem(path); !problem.empty()) {
        std::fprintf(stderr, "pacsim: %s\n", problem.c_str());
        return false;
    }
    const int fd = pacsim::wire::connect_socket(path, pacsim::wire::reply_timeout_ms);
    if (fd < 0) {
        std::fprintf(stderr, "pacsim: no pacsim serving on %s\n", path.c_str());
        return false;
    }
    m.pid = static_cast<int32_t>(::getpid());
    const bool ok = ::send(fd, &m, size, 0) == static_cast<ssize_t>(size) &&
                    ::recv(fd, &m, sizeof m, 0) >= static_cast<ssize_t>(pacsim::wire::header_size);
    ::close(fd);
    if (!ok)
        std::fprintf(stderr, "pacsim: no answer from %s\n", path.c_str());
    return ok;
}

int raise_interrupt(const Options &o)
{
    pacsim::wire::Message m{};
    m.op = pacsim::wire::op_raise;
    m.slot = static_cast<int32_t>(o.slot);
    if (!ask(o, m, pacsim::wire::header_size))
        return 1;
    if (m.error != 0) {
        std::fprintf(stderr, "pacsim: no process is registered for slot %d\n", o.slot);
        return 1;
    }
    return 0;
}

// `set`, `svg` and `show`: the words become one control command for the server.
int control(const Options &o)
{
    const std::string &verb = o.verb;
    const std::vector<std::string> &w = o.words;
    std::string command;
    if (verb == "show" && w.empty())
        command = "show";
    else if (verb == "set")
        command = pacsim::set_command(w);
    else if (verb == "svg" && w.size() == 2 && !w[1].empty())
        // pacsim writes the file: name it from where this command runs.
        command = "svg " + w[0] + " " + std::filesystem::absolute(w[1]).string();
    else
        return command_line_error(verb + ": not a form pacsim knows");
    pacsim::wire::Message m{};
    if (command.size() >= sizeof m.text) {
        std::fprintf(stderr, "pacsim: command too long\n");
        return 2;
    }
    m.op = pacsim::wire::op_control;
    std::snprintf(m.text, sizeof m.text, "%s", command.c_str());
    if (!ask(o, m, sizeof m))
        return 1;
    m.text[sizeof m.text - 1] = '\0';
    if (m.error != 0) {
        std::fprintf(stderr, "pacsim: %s\n", m.text);
        return 2;
    }
    std::fputs(m.text, stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    if (const int status = pacsim::parse_command_line(argc, argv, o); status >= 0)
        return status;
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    try {
        if (o.verb == "run")
            return run(o);
        if (o.verb == "serve")
            return serve(o);
        if (o.verb == "raise")
            return raise_interrupt(o);
        return control(o);
    } catch (const pacsim::ScenarioError &e) {
        std::fprintf(stderr, "pacsim: %s\n", e.what());
        return 2;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "pacsim: %s\n", e.what());
        return 1;
    }
}
