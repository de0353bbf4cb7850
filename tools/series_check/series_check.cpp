#include "series_check.h"

#include "slotio.h"

#include <cstdio>
#include <cstring>

namespace series_check {
namespace {

// The login service on the serial port shares the RS-485 line with the query.
constexpr const char *stop_login = "systemctl stop user@example.com > /dev/null";
constexpr const char *start_login = "systemctl start user@example.com > /dev/null";
constexpr const char *query = "./485_send_read A1 > /dev/null";

// Runs a command whose pipe is opened for writing and never written: false
// when it cannot be started.
bool run_command(const Shell &shell, const char *command)
{
    std::FILE *pipe = shell.open(command, "w");
    if (!pipe)
        return false;
    shell.close(pipe);
    return true;
}

int cannot_start()
{
    std::puts("popen() error!");
    return 0;
}

} // namespace

int series_of(const char *reply, int dip)
{
    if (std::strncmp(reply, "!026230", 7) == 0)
        return 5;
    return dip == 0 || dip == 255 ? 5 : 4;
}

int run(const Shell &shell)
{
    constexpr int backplane = 9;
    if (Open_Slot(backplane) > 0) {
        std::puts("open Slot failed!");
        return -1;
    }
    const int dip = GetDIPswitch();
    Close_Slot(backplane);

    if (!run_command(shell, stop_login))
        return cannot_start();

    // From here on the login service is stopped: whatever happens to the
    // query, it is started again before the tool ends.
    char reply[30] = {};
    std::FILE *pipe = shell.open(query, "r");
    if (!pipe) {
        const int status = cannot_start();
        run_command(shell, start_login);
        return status;
    }
    if (!std::fgets(reply, sizeof reply, pipe))
        reply[0] = '\0';
    shell.close(pipe);
    std::printf("%s", reply);

    const int series = series_of(reply, dip);
    if (!run_command(shell, start_login))
        return cannot_start();
    std::printf("PAC is %d000\n", series);
    return series;
}

} // namespace series_check
