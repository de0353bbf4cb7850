/*
 * Builds a disposable directory tree laid out like the controller's filesystem: /proc files, small
 * shell scripts in bin, and a pacsim directory holding their data and logs. The constructor
 * creates the tree under TMPDIR and fills it from the Board. Later calls rewrite parts of it as
 * the scenario changes, and the destructor deletes all of it.
 */
#include "sim/model/sim_root.h"

#include "sim/common/paths.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace pacsim {
namespace {

std::string make_temp_dir()
{
    const char *tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the six X characters in place
    // in the string's buffer.
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/pacsim-XXXXXX";
    if (!::mkdtemp(templ.data()))
        throw std::runtime_error("cannot create the simulated root in " + templ);
    return templ;
}

} // namespace

SimRoot::SimRoot(const Board &board) : path_(make_temp_dir())
{
    for (const char *dir : {"proc", "usr/local/etc/ostrel", "dev", "bin", "pacsim"})
        fs::create_directories(fs::path(path_) / dir);
    write_uptime(board.uptime_cs);
    // lspci stand-in: prints the scenario's PCI list (numeric form).
    const std::string lspci = "#!/bin/sh\ncat " + shell_quote(path_ + "/pacsim/lspci.txt") + "\n";
    write_file("bin/lspci", lspci);
    ::chmod((path_ + "/bin/lspci").c_str(), 0755);
    // systemctl stand-in: records each command line; the login service on
    // the serial port runs until it is stopped.
    const std::string log = shell_quote(path_ + "/pacsim/systemctl.log");
    // Each call appends its arguments as one line to the log and exits successfully.
    write_file("bin/systemctl", "#!/bin/sh\necho \"$*\" >> " + log + "\n");
    ::chmod((path_ + "/bin/systemctl").c_str(), 0755);
    write_board(board);
}

SimRoot::~SimRoot()
{
    std::error_code ec;
    // Errors are swallowed so that the destructor never throws.
    fs::remove_all(path_, ec);
}

void SimRoot::write_file(std::string_view relative, std::string_view content) const
{
    const fs::path p = fs::path(path_) / relative;
    // Parent directories are created on demand, and an existing file is truncated.
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

void SimRoot::remove_file(std::string_view relative) const
{
    std::error_code ec;
    fs::remove(fs::path(path_) / relative, ec);
}

bool SimRoot::exists(std::string_view relative) const
{
    return fs::exists(fs::path(path_) / relative);
}

void SimRoot::write_board(const Board &board) const
{
    write_file("proc/cpuinfo", board.cpuinfo);
    std::string pci;
    for (const std::string &line : board.pci)
        pci += line + "\n";
    write_file("pacsim/lspci.txt", pci);
    // lsmod stand-in: the watchdog driver is listed when it is loaded.
    std::string lsmod = "#!/bin/sh\necho 'Module                  Size  Used by'\n";
    // The driver line appears only when the board's watchdog module flag is set, the same flag
    // LinuxWatchdog::exists checks.
    if (board.watchdog_module)
        lsmod += "echo 'iTCO_wdt               16384  0'\n";
    write_file("bin/lsmod", lsmod);
    ::chmod((path_ + "/bin/lsmod").c_str(), 0755);
    set_series(board.series);
}

void SimRoot::install_program(std::string_view name, const std::string &program) const
{
    const fs::path at = fs::path(path_) / "bin" / name;
    std::error_code ec;
    // Any earlier link or script is removed first so that the symlink can be created.
    fs::remove(at, ec);
    // Only an executable program is linked. If the program is missing or not executable, or
    // linking fails, a script is written that reports this on stderr and exits with 127, the
    // shell's code for a command not found.
    if (!program.empty() && ::access(program.c_str(), X_OK) == 0) {
        fs::create_symlink(program, at, ec);
        if (!ec)
            return;
    }
    const std::string n(name);
    write_file("bin/" + n, "#!/bin/sh\necho " +
                               shell_quote(n + ": pacsim has no stand-in: " +
                                           (program.empty() ? n : program) + " is not built") +
                               " >&2\nexit 127\n");
    ::chmod(at.c_str(), 0755);
}

void SimRoot::write_uptime(int64_t cs) const
{
    // Seconds up, then seconds idle: the machine has idled as long as it ran.
    char text[64];
    // Centiseconds split into whole seconds and hundredths: 12345 becomes "123.45 123.45".
    const auto s = static_cast<long long>(cs / 100), h = static_cast<long long>(cs % 100);
    std::snprintf(text, sizeof text, "%lld.%02lld %lld.%02lld\n", s, h, s, h);
    write_file("proc/uptime", text);
}

void SimRoot::set_series(int series) const
{
    // The marker file's presence alone signals series 5000; any other series removes it.
    if (series == 5000)
        write_file(series_marker, "");
    else
        remove_file(series_marker);
}

} // namespace pacsim
