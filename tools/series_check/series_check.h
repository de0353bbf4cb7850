// series_check: decides whether the controller belongs to the 4000 or the
// 5000 series, from the DIP switch of the backplane and the name reply of a
// remote module on the RS-485 port.
#pragma once

#include <cstdio>

namespace series_check {

// How the tool starts a command and waits for it. The tool itself uses the C
// library's popen and pclose: the commands are the system's programs, found on
// PATH (under `pacsim run` the simulated controller's stand-ins come first).
struct Shell {
    std::FILE *(*open)(const char *command, const char *mode);
    int (*close)(std::FILE *stream);
};
inline constexpr Shell c_library_shell = {::popen, ::pclose};

// The series digit, 4 or 5: 5 when the reply begins with the second
// series' name reply "!026230", or when the DIP switch reads 0 or 255.
int series_of(const char *reply, int dip);

// The whole tool: prints its lines and returns the exit status (the series
// digit, 255 when the backplane device cannot be opened, 0 when a command
// cannot be started).
int run(const Shell &shell = c_library_shell);

} // namespace series_check
