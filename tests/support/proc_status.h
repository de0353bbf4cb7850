// What /proc says about another process (its open descriptors, resident
// memory, run state), and a bounded wait for a condition.
#pragma once

#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/types.h>
#include <thread>

namespace slotio_test {

// Open descriptors of a process, or -1 when it cannot be seen.
inline int open_descriptors(pid_t pid)
{
    DIR *dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!dir)
        return -1;
    int count = 0;
    while (const dirent *e = readdir(dir))
        if (e->d_name[0] != '.')
            ++count;
    closedir(dir);
    return count;
}

// A "Name:  value kB" line of /proc/PID/status, in kB; -1 when missing.
inline long status_kib(pid_t pid, const std::string &name)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(name + ":"))
            return std::stol(line.substr(name.size() + 1));
    return -1;
}

// The run state letter of /proc/PID/stat: 'R' running, 'S' sleeping, ...
inline char run_state(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const size_t end = stat.rfind(')'); // the command name may hold anything
    return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
}

// Checks `condition` every `step_ms` until it holds or `timeout_ms` has
// passed; whether it held.
inline bool wait_until(const std::function<bool()> &condition, int timeout_ms, int step_ms = 10)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
    }
}

} // namespace slotio_test
