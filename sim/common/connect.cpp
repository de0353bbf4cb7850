/*
 * Finds the socket a pacsim serves on and connects to it. socket_path picks the name given, then
 * the environment variable, then the default. socket_path_problem checks the length against
 * sockaddr_un. connect_socket refuses any path that check rejects, so the copy into sun_path
 * always leaves its zeroed final byte as the terminator.
 */
#include "sim/common/connect.h"

#include "sim/common/protocol.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace pacsim::wire {

std::string socket_path(std::string_view named)
{
    if (!named.empty())
        return std::string(named);
    const char *env = std::getenv(socket_env);
    // A variable that is set but empty falls through to the default path.
    return env && *env ? env : default_socket_path();
}

std::size_t max_socket_path() { return sizeof(sockaddr_un::sun_path) - 1; }

std::string socket_path_problem(std::string_view path)
{
    if (path.size() <= max_socket_path())
        return {};
    return "socket path too long for a Unix socket (" + std::to_string(path.size()) +
           " bytes, at most " + std::to_string(max_socket_path()) + "): " + std::string(path);
}

int connect_socket(std::string_view path, int timeout_ms)
{
    if (!socket_path_problem(path).empty()) {
        errno = ENAMETOOLONG;
        return -1;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (timeout_ms > 0) {
        // For example, 2500 ms becomes 2 seconds and 500000 microseconds.
        const timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
    int rc;
    // A signal interrupting connect restarts it instead of failing the call.
    do
        rc = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        // close may overwrite errno, so the connect error is saved and restored for the caller.
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

} // namespace pacsim::wire
