// Picking one program's lines out of a pacsim trace.
#pragma once

#include <string>
#include <sys/types.h>

namespace slotio_test {

// Every trace line of process `pid` ("pid N: ..."), without that prefix, each
// ending in a newline.
inline std::string lines_of(const std::string &trace, pid_t pid)
{
    const std::string prefix = "pid " + std::to_string(pid) + ": ";
    std::string out;
    size_t at = 0;
    while (at < trace.size()) {
        const size_t end = trace.find('\n', at);
        const std::string line = trace.substr(at, end - at);
        if (line.starts_with(prefix))
            out += line.substr(prefix.size()) + "\n";
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return out;
}

} // namespace slotio_test
