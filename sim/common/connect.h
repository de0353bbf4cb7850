// Reaching a pacsim: which socket to use, and connecting to it. Every client
// of pacsim (the sim-flavour library, pacsim's own commands, the server's
// check for a running pacsim, tests and benchmarks) goes through here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pacsim::wire {

// How long a client waits for a reply, and for room in pacsim's connection
// queue, before it counts pacsim as gone.
inline constexpr int reply_timeout_ms = 10000;

// The socket a pacsim serves on or a client reaches: `named` (a --socket
// option) when given, else PACSIM_SOCKET when set, else the default socket.
std::string socket_path(std::string_view named = {});

// The longest path a Unix socket address holds.
std::size_t max_socket_path();

// Empty when `path` fits a Unix socket address; else why it is refused,
// naming the path, for a message to the user.
std::string socket_path_problem(std::string_view path);

// A SOCK_SEQPACKET connection to the pacsim at `path`, or -1 with errno set
// (ENAMETOOLONG for a path that socket_path_problem() refuses). A timeout
// in milliseconds above 0 bounds every later send and receive on it, and the
// wait for room in pacsim's connection queue (connect fails with EAGAIN).
int connect_socket(std::string_view path, int timeout_ms);

} // namespace pacsim::wire
