#include "sim/client/channel.h"

#include "sim/common/connect.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace pacsim::client {
namespace {

// Signal handlers nested this deep in requests still get channels of their own.
constexpr int max_depth = 8;

struct Channel {
    int fd = -1;
    uint32_t instance = 0; // the pacsim it reaches
    unsigned forks = 0;    // the fork it was made after (see forks below)
};

// This thread's channels: at[0] for its own calls, at[n] for a signal
// handler's call made while n exchanges wait for their replies below it.
// Trivially destructible, so that no thread-exit hook is registered the
// first time a signal handler touches it; channel_key closes them.
struct Channels {
    Channel at[max_depth];
    int depth = 0;
    bool keyed = false;
};
thread_local Channels channels;

// Counts the forks this process's line went through: a channel made before
// the last one is the parent's, and the child's copy of it was closed.
std::atomic<unsigned> forks{0};

// Every channel of this process, so that a forked child can close its copies
// of them (the parent's threads' channels among them). Descriptor + 1; 0 is
// a free entry.
constexpr int max_registered = 256;
std::atomic<int> registered[max_registered];

std::atomic<bool> stalled{false};   // pacsim stopped answering: never ask again
std::atomic<bool> told{false};      // the program has been told about pacsim once
std::atomic<bool> told_path{false}; // ... or that its socket path cannot be used
std::atomic<bool> served{false};    // a pacsim has taken a connection of this process
std::atomic<int> io_level{0};
std::atomic<uint32_t> io_instance{0};

char root_dir[PATH_MAX];
std::atomic<uint32_t> root_instance{0};

pthread_once_t once = PTHREAD_ONCE_INIT;
pthread_key_t channel_key;

void remember_channel(int fd)
{
    for (std::atomic<int> &r : registered) {
        int free = 0;
        if (r.compare_exchange_strong(free, fd + 1))
            return;
    }
}

void drop(Channel &c)
{
    if (c.fd < 0)
        return;
    for (std::atomic<int> &r : registered) {
        int mine = c.fd + 1;
        if (r.compare_exchange_strong(mine, 0))
            break;
    }
    ::close(c.fd);
    c.fd = -1;
}

// In a forked child: the channels are the parent's, shared with it. Close
// this side of them; the child makes its own when it first asks.
void after_fork_in_child()
{
    for (std::atomic<int> &r : registered)
        if (const int fd = r.exchange(0); fd > 0)
            ::close(fd - 1);
    forks.fetch_add(1);
}

void close_thread_channels(void *p)
{
    auto *cs = static_cast<Channels *>(p);
    for (Channel &c : cs->at)
        if (c.fd >= 0 && c.forks == forks.load())
            drop(c);
}

void set_up_once()
{
    ::pthread_atfork(nullptr, nullptr, after_fork_in_child);
    ::pthread_key_create(&channel_key, close_thread_channels);
}

constexpr const char *closed_message =
    "pacsim closed the connection; the devices opened so far fail from now on";

void say_once(const char *text, const char *detail = "")
{
    if (told.exchange(true))
        return;
    std::fprintf(stderr, "slotio: %s%s\n", text, detail);
    std::fflush(stderr);
}

// The socket to reach pacsim on, worked out once: no call after the first
// allocates for it (a signal handler may be the one that connects).
struct Where {
    std::string path;
    std::string problem;
    std::string no_pacsim; // the message when nobody serves there
};
const Where &where()
{
    static const Where w = [] {
        Where v;
        v.path = wire::socket_path();
        v.problem = wire::socket_path_problem(v.path);
        v.no_pacsim = "no pacsim is serving on " + v.path +
                      "; start one with \"pacsim serve SCENARIO\", or run the program with "
                      "\"pacsim run SCENARIO -- PROGRAM\"";
        return v;
    }();
    return w;
}

// A new connection to pacsim, or -1 with errno set (ENOENT for no pacsim).
int connect_to_pacsim()
{
    if (stalled) {
        errno = ENOENT;
        return -1;
    }
    const Where &w = where();
    if (!w.problem.empty()) {
        // Said once: no pacsim can be reached there, so every device is missing.
        if (!told_path.exchange(true)) {
            std::fprintf(stderr, "slotio: %s: %s\n", wire::socket_env, w.problem.c_str());
            std::fflush(stderr);
        }
        errno = ENOENT;
        return -1;
    }
    const int fd = wire::connect_socket(w.path, wire::reply_timeout_ms);
    if (fd >= 0) {
        served = true;
        return fd;
    }
    if (errno == EMFILE || errno == ENFILE)
        return -1; // the process is out of descriptors: pacsim may well be there
    if (errno == EAGAIN) {
        stalled = true;
        say_once("pacsim stopped answering (no room for a connection within 10 s); slot devices "
                 "fail from now on");
    } else if (served) {
        // The pacsim that served this process has gone since.
        say_once(closed_message);
    } else {
        say_once(w.no_pacsim.c_str());
    }
    errno = ENOENT;
    return -1;
}

enum class Received { ok, timed_out, closed };

bool send_all(int fd, const void *m, size_t size)
{
    for (;;) {
        const ssize_t n = ::send(fd, m, size, MSG_NOSIGNAL);
        if (n == static_cast<ssize_t>(size))
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

Received receive(int fd, void *m, size_t capacity, size_t &size)
{
    for (;;) {
        const ssize_t n = ::recv(fd, m, capacity, 0);
        if (n >= static_cast<ssize_t>(wire::header_size)) {
            size = static_cast<size_t>(n);
            return Received::ok;
        }
        if (n < 0 && errno == EINTR)
            continue; // a signal (the tools count SIGALRM) never fails a request
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Received::timed_out
                                                                  : Received::closed;
    }
}

// One request and its reply on `fd`; on failure the program is told why.
bool round_trip(int fd, const void *request, size_t size, void *reply, size_t capacity, size_t &got)
{
    got = 0;
    if (!send_all(fd, request, size)) {
        say_once(closed_message);
        return false;
    }
    switch (receive(fd, reply, capacity, got)) {
    case Received::ok: return true;
    case Received::timed_out:
        stalled = true;
        say_once("pacsim stopped answering (no reply within 10 s); slot devices fail from now on");
        return false;
    case Received::closed: break;
    }
    say_once(closed_message);
    return false;
}

bool connect_channel(Channel &c)
{
    ::pthread_once(&once, set_up_once);
    const int fd = connect_to_pacsim();
    if (fd < 0)
        return false;
    wire::Message m{};
    m.op = wire::op_hello;
    m.pid = static_cast<int32_t>(::getpid());
    // The privilege this process was granted, for pacsim to know it on this
    // connection too.
    m.words[0] = static_cast<uint32_t>(io_level.load());
    m.words[1] = io_instance.load();
    size_t got = 0;
    if (!round_trip(fd, &m, wire::header_size + 2 * sizeof(uint32_t), &m, sizeof m, got)) {
        ::close(fd);
        return false;
    }
    if (root_instance.load() != m.code) {
        const size_t n = strnlen(m.text, sizeof root_dir - 1);
        std::memcpy(root_dir, m.text, n);
        root_dir[n] = '\0';
        root_instance = m.code;
    }
    c = {fd, m.code, forks.load()};
    remember_channel(fd);
    Channels &cs = channels;
    if (!cs.keyed) {
        cs.keyed = true;
        ::pthread_setspecific(channel_key, &cs);
    }
    return true;
}

bool exchange_on(Channel &c, const void *request, size_t size, void *reply, size_t capacity,
                 size_t &got, uint32_t instance)
{
    got = 0;
    if (c.fd >= 0 && c.forks != forks.load())
        c.fd = -1; // the parent's, closed in this child already
    if (stalled) {
        drop(c);
        return false;
    }
    if (c.fd < 0 && !connect_channel(c))
        return false;
    if (instance != 0 && c.instance != instance)
        return false; // a device of a pacsim that is gone
    if (round_trip(c.fd, request, size, reply, capacity, got))
        return true;
    drop(c);
    return false;
}

} // namespace

bool reachable()
{
    const int saved = errno;
    Channels &cs = channels;
    if (cs.depth >= max_depth)
        return false;
    Channel &c = cs.at[cs.depth];
    if (c.fd >= 0 && c.forks != forks.load())
        c.fd = -1;
    const bool ok = !stalled && (c.fd >= 0 || connect_channel(c));
    errno = saved;
    return ok;
}

const char *root() { return root_dir; }

uint32_t instance()
{
    const Channels &cs = channels;
    return cs.depth < max_depth && cs.at[cs.depth].fd >= 0 ? cs.at[cs.depth].instance : 0;
}

bool exchange(const void *request, size_t size, void *reply, size_t capacity, size_t &got,
              uint32_t instance)
{
    const int saved = errno;
    Channels &cs = channels;
    got = 0;
    if (cs.depth >= max_depth)
        return false;
    // Taken before the request goes out: a signal handler that asks while
    // this waits for its reply takes the next channel.
    Channel &c = cs.at[cs.depth++];
    const bool ok = exchange_on(c, request, size, reply, capacity, got, instance);
    --cs.depth;
    errno = saved;
    return ok;
}

bool transact(wire::Message &m, size_t size, uint32_t instance)
{
    size_t got = 0;
    return exchange(&m, size, &m, sizeof m, got, instance);
}

int open_device(wire::Message &m, size_t size, uint32_t &handle, uint32_t &instance)
{
    const int fd = connect_to_pacsim();
    if (fd < 0)
        return -1;
    m.pid = static_cast<int32_t>(::getpid());
    size_t got = 0;
    if (!round_trip(fd, &m, size, &m, sizeof m, got)) {
        ::close(fd);
        errno = ENOENT;
        return -1;
    }
    if (m.error != 0 || got < wire::header_size + sizeof(uint32_t)) {
        const int err = m.error != 0 ? m.error : EIO;
        ::close(fd);
        errno = err;
        return -1;
    }
    handle = m.opened;
    instance = m.words[0];
    return fd;
}

void set_io_level(int level, uint32_t instance)
{
    io_level = level;
    io_instance = instance;
}

} // namespace pacsim::client
