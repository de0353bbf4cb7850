#include "sim/pacsim/server.h"

#include "sim/common/connect.h"
#include "sim/common/protocol.h"
#include "sim/pacsim/control.h"
#include "trace/request_names.h"

#include "slotio.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pacsim {

using wire::Message;
namespace trace = slotio::trace;

Server::Server(Controller &controller, const SimRoot &root, std::FILE *trace)
    : controller_(controller), root_(root), trace_(trace)
{
    // What the devices report (a rejected frame, a full FIFO) goes into the
    // trace under the process whose request caused it.
    controller_.log = [this](int slot, const std::string &text) {
        if (!trace_)
            return;
        std::fprintf(trace_, "pid %d: slot %d: %s\n", current_pid_, slot, text.c_str());
        std::fflush(trace_);
    };
}

Server::~Server()
{
    controller_.log = nullptr;
    for (const Client &c : clients_)
        ::close(c.fd);
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        ::unlink(socket_path_.c_str());
    }
}

void Server::listen(const std::string &socket_path)
{
    if (const std::string problem = wire::socket_path_problem(socket_path); !problem.empty())
        throw std::runtime_error(problem);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socket_path.c_str());

    // A socket file left by a pacsim that is gone is removed; one that
    // answers belongs to a running pacsim.
    if (const int probe = wire::connect_socket(socket_path, 0); probe >= 0) {
        ::close(probe);
        throw std::runtime_error("another pacsim is serving on " + socket_path);
    }
    ::unlink(socket_path.c_str());

    listen_fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) ||
        ::listen(listen_fd_, 64))
        throw std::runtime_error("cannot listen on " + socket_path + ": " + std::strerror(errno));
    socket_path_ = socket_path;
}

void Server::run(int watch_fd, const volatile bool &stop, int idle_ms, bool (*idle)())
{
    std::vector<pollfd> fds;
    while (!stop) {
        if (accept_paused_ && Clock::now() >= accept_retry_)
            accept_paused_ = false;
        fds.clear();
        fds.push_back({listen_fd_, static_cast<short>(accept_paused_ ? 0 : POLLIN), 0});
        if (watch_fd >= 0)
            fds.push_back({watch_fd, POLLIN, 0});
        const size_t first_client = fds.size();
        for (const Client &c : clients_)
            fds.push_back({c.fd, POLLIN, 0});
        const size_t first_port = fds.size();
        if (com_)
            com_->add_poll_fds(fds);
        // Wake up for the next reply a remote module owes, if it comes first.
        int timeout = com_ ? earlier_timeout(idle_ms, com_->deliver()) : idle_ms;
        if (accept_paused_) {
            const auto wait =
                std::chrono::ceil<std::chrono::milliseconds>(accept_retry_ - Clock::now());
            timeout =
                earlier_timeout(timeout, static_cast<int>(std::max<int64_t>(0, wait.count())));
        }
        const int n = ::poll(fds.data(), fds.size(), timeout);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        }
        if (com_) {
            com_->serve(std::span<const pollfd>(fds).subspan(first_port));
            com_->deliver();
        }
        if (n == 0) {
            if (idle && idle())
                return;
            continue;
        }
        if (watch_fd >= 0 && (fds[1].revents & POLLIN))
            return;
        // Clients first, so that nobody waits behind a new connection.
        for (size_t i = first_port; i-- > first_client;) {
            if (!fds[i].revents)
                continue;
            Client &c = clients_[i - first_client];
            if (!serve(c)) {
                ::close(c.fd);
                clients_.erase(clients_.begin() + static_cast<long>(i - first_client));
                accept_paused_ = false; // its descriptor is free again
            }
        }
        if (fds[0].revents & POLLIN)
            accept_client();
    }
}

// As many slot devices as the process at the other end may have descriptors.
size_t Server::handle_limit_of(int fd)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    rlimit limit{};
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        ::prlimit(peer.pid, RLIMIT_NOFILE, nullptr, &limit) != 0)
        return max_handles;
    return static_cast<size_t>(std::min<rlim_t>(limit.rlim_max, max_handles));
}

void Server::accept_client()
{
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
        const int bytes = reply_buffer_bytes;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
        clients_.push_back({fd, 0, {}, 1, handle_limit_of(fd)});
        told_out_of_descriptors_ = false;
        return;
    }
    if (errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM)
        return; // the connection went away before it was taken, or a signal came
    // The connection stays queued and the listening socket stays readable:
    // looking at it again before a descriptor is free would spin.
    if (!told_out_of_descriptors_)
        trace_note(std::string("no descriptor for a new client (") + std::strerror(errno) +
                   "): it waits until a client leaves");
    told_out_of_descriptors_ = true;
    accept_paused_ = true;
    accept_retry_ = Clock::now() + std::chrono::seconds(1);
}

void Server::trace_line(const Client &client, const std::string &line)
{
    if (!trace_)
        return;
    std::fprintf(trace_, "pid %d: %s\n", client.pid, line.c_str());
    std::fflush(trace_);
}

void Server::trace_note(const std::string &line)
{
    std::fprintf(stderr, "pacsim: %s\n", line.c_str());
    if (!trace_ || trace_ == stderr)
        return;
    std::fprintf(trace_, "pacsim: %s\n", line.c_str());
    std::fflush(trace_);
}

void Server::open_slot(Client &client, Message &m)
{
    const int flags = static_cast<int>(m.code);
    client.pid = m.result;
    m.result = controller_.open(m.slot);
    if (m.result == 0 && client.handles.size() >= client.handle_limit)
        m.result = EMFILE;
    m.code = 0;
    if (m.result == 0) {
        while (m.code == 0 || client.handles.contains(m.code))
            m.code = client.next_handle++;
        client.handles.emplace(m.code, SlotHandle{m.slot, flags});
    }
    if (trace_)
        trace_line(client, trace::describe_open(m.slot, flags, m.result));
}

void Server::close_slot(Client &client, Message &m)
{
    const auto it = client.handles.find(static_cast<uint32_t>(m.result));
    if (it == client.handles.end()) {
        m.result = EBADF;
        trace_line(client, "close /dev/slot" + std::to_string(m.slot) +
                               " -> failed (Bad file descriptor): not open");
        return;
    }
    trace_line(client, trace::describe_close(it->second.slot));
    client.handles.erase(it);
    m.result = 0;
}

bool Server::slot_request(Client &client, Message &m, size_t got, size_t &reply)
{
    const size_t nwords = m.code == SLOT_GET_STATUS ? 38 : 8;
    if (got < wire::header_size + nwords * 4)
        return false;
    reply = wire::header_size + nwords * 4;
    uint32_t before[8];
    std::memcpy(before, m.words, sizeof before);
    // The descriptor decides the device and what may be done with it.
    const auto it = client.handles.find(static_cast<uint32_t>(m.result));
    std::string refused;
    if (it == client.handles.end()) {
        refused = "not open";
    } else {
        m.slot = it->second.slot;
        refused = trace::access_refusal(m.code, it->second.flags);
    }
    m.result = refused.empty()
                   ? controller_.request(m.slot, m.code, std::span<uint32_t>(m.words, nwords))
                   : EBADF;
    if (trace_)
        trace_line(client, trace::describe_request(m.slot, m.code, before,
                                                   std::span<const uint32_t>(m.words, nwords),
                                                   m.result, refused));
    return true;
}

bool Server::serve(Client &client)
{
    Message m;
    const ssize_t got = ::recv(client.fd, &m, sizeof m, MSG_DONTWAIT);
    if (got < 0)
        return errno == EAGAIN || errno == EINTR;
    if (got < static_cast<ssize_t>(wire::header_size))
        return false; // closed, or not our protocol
    size_t reply = wire::header_size;
    current_pid_ = client.pid;
    switch (m.op) {
    case wire::op_hello: {
        client.pid = m.result;
        const std::string &root = root_.path();
        std::memset(m.text, 0, sizeof m.text);
        std::memcpy(m.text, root.data(), std::min(root.size(), sizeof m.text - 1));
        m.result = 0;
        reply = sizeof m;
        break;
    }
    case wire::op_open: open_slot(client, m); break;
    case wire::op_close: close_slot(client, m); break;
    case wire::op_request:
        if (!slot_request(client, m, static_cast<size_t>(got), reply))
            return false;
        break;
    case wire::op_raise:
        m.result = controller_.raise_interrupt(m.slot) ? 0 : ESRCH;
        trace_line(client, "raise interrupt of slot " + std::to_string(m.slot) +
                               (m.result ? " -> nobody registered" : " -> signal sent"));
        break;
    case wire::op_control: {
        // The command is what the message carried: it ends at its NUL or at
        // the message's end, whichever comes first.
        const auto carried = static_cast<size_t>(got) - wire::header_size;
        m.text[std::min(carried, sizeof m.text - 1)] = '\0';
        const std::string command = m.text;
        bool ok = false;
        std::string answer = control(controller_, root_, command, ok);
        // "show" adds the COM ports to the slots.
        std::istringstream words(command);
        std::string word, more;
        if (ok && com_ && words >> word && word == "show" && !(words >> more))
            answer += com_->describe();
        trace_line(client, "control \"" + command + "\" -> " + (ok ? "ok" : answer));
        m.result = ok ? 0 : EINVAL;
        std::memset(m.text, 0, sizeof m.text);
        std::memcpy(m.text, answer.data(), std::min(answer.size(), sizeof m.text - 1));
        reply = sizeof m;
        break;
    }
    default: return false;
    }
    // Never wait for a client: one that leaves its replies unread until its
    // send buffer is full is dropped, so that it holds up nobody.
    if (::send(client.fd, &m, reply, MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(reply))
        return true;
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        trace_line(client, "disconnected: its replies are not read (send buffer full)");
    return false;
}

} // namespace pacsim
