#include "sim/pacsim/server.h"

#include "sim/common/connect.h"
#include "sim/common/protocol.h"
#include "sim/pacsim/control.h"
#include "trace/request_names.h"

#include "slotio.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/i2c-dev.h>
#include <linux/spi/spidev.h>
#include <linux/watchdog.h>
#include <poll.h>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

namespace pacsim {

using wire::Message;
namespace trace = slotio::trace;

// A number that tells this pacsim from any other, never 0.
static uint32_t new_instance()
{
    uint32_t n = 0;
    while (n == 0)
        n = static_cast<uint32_t>(std::random_device{}());
    return n;
}

Server::Server(Controller &controller, const SimRoot &root, std::FILE *trace)
    : controller_(controller), root_(root), trace_(trace), driver_(controller),
      instance_(new_instance())
{
    if (trace_)
        driver_.set_trace([this](Driver::Kind, const std::string &line) {
            std::fprintf(trace_, "pid %d: %s\n", current_pid_, line.c_str());
            std::fflush(trace_);
        });
    // What the devices report (a rejected frame, a full FIFO) goes into the
    // trace under the process whose request caused it.
    // Slot -1 is the board itself: its ports and its watchdog device.
    controller_.log = [this](int slot, const std::string &text) {
        if (!trace_)
            return;
        if (slot < 0)
            std::fprintf(trace_, "pid %d: board: %s\n", current_pid_, text.c_str());
        else
            std::fprintf(trace_, "pid %d: slot %d: %s\n", current_pid_, slot, text.c_str());
        std::fflush(trace_);
    };
}

Server::~Server()
{
    controller_.log = nullptr;
    for (const Client &c : clients_)
        if (c.fd >= 0)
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
        // A connection that ended is not looked at again: it would wake us
        // at once, every time.
        polled_.clear();
        for (size_t i = 0; i < clients_.size(); ++i) {
            if (clients_[i].hung_up)
                continue;
            fds.push_back({clients_[i].fd, POLLIN, 0});
            polled_.push_back(i);
        }
        const size_t first_port = fds.size();
        if (com_)
            com_->add_poll_fds(fds);
        // Wake up for the next reply a remote module owes, if it comes first.
        int timeout = com_ ? earlier_timeout(idle_ms, com_->deliver()) : idle_ms;
        // A running watchdog is looked at every few milliseconds, so that
        // its running out is told when it happens.
        if (controller_.watchdog_running())
            timeout = earlier_timeout(timeout, watchdog_look_ms);
        // The backplane's periodic interrupt, when the next one falls due.
        if (const int64_t due_us = controller_.run_timer(); due_us >= 0)
            timeout = earlier_timeout(timeout, static_cast<int>((due_us + 999) / 1000));
        // Devices of a connection that ended wait for their close for a
        // little while, and no longer than their process lives.
        if (any_hung_up())
            timeout = earlier_timeout(timeout, 5);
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
        look_at_watchdogs();
        controller_.run_timer();
        settle_hung_up();
        if (n == 0) {
            if (idle && idle())
                return;
            continue;
        }
        if (watch_fd >= 0 && (fds[1].revents & POLLIN))
            return;
        // Clients first, so that nobody waits behind a new connection.
        for (size_t i = first_client; i < first_port; ++i) {
            Client &c = clients_[polled_[i - first_client]];
            if (fds[i].revents && !c.gone && !c.hung_up && !serve(c))
                client_gone(c);
        }
        settle_hung_up();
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
        Client c;
        c.fd = fd;
        c.id = next_client_++;
        c.handle_limit = handle_limit_of(fd);
        clients_.push_back(c);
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

void Server::look_at_watchdogs()
{
    for (const std::string &line : controller_.run_out_watchdogs())
        trace_note(line);
}

void Server::write_uptime() const
{
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_);
    root_.write_uptime(controller_.board.uptime_cs + since.count() / 10);
}

void Server::port_access(Client &client, Message &m, size_t got)
{
    const bool write = m.op == wire::op_port_out;
    if (write && got < wire::header_size + sizeof(uint32_t)) {
        m.error = EINVAL;
        return;
    }
    const auto port = static_cast<uint16_t>(m.code);
    if (m.code > 0xFFFF) {
        m.error = EINVAL;
        trace_line(client, "port " + std::to_string(m.code) + " refused: ports are 0 to 0xffff");
        return;
    }
    m.error = 0;
    // The program's own time, when the access carries it.
    const size_t time_word = write ? 1 : 0;
    if (client.io_level < 3) {
        // Refused below: the board sees nothing of it.
    } else if (got >= wire::header_size + (time_word + 2) * sizeof(uint32_t)) {
        const auto own = static_cast<int64_t>(uint64_t{m.words[time_word]} |
                                              uint64_t{m.words[time_word + 1]} << 32);
        // A program's first timed access starts it a second after the last
        // access stamped, and no earlier than pacsim's clock, which stamps
        // the accesses that carry no time.
        if (!client.time_base)
            client.time_base =
                std::max(last_port_time_ + 1'000'000, controller_.ports().now()) - own;
        last_port_time_ = std::max(last_port_time_, *client.time_base + own);
        controller_.ports().set_access_time(*client.time_base + own);
    } else {
        controller_.ports().set_access_time(std::nullopt);
    }
    // A port instruction without I/O privilege faults: the driver refuses
    // it, answers a read with 0xFF, and says why.
    Driver &driver = driver_for(client);
    if (write) {
        if (!driver.port_out(client.io_level, static_cast<uint8_t>(m.words[0]), port))
            m.code = 0xFF;
    } else {
        bool refused = false;
        m.code = driver.port_in(client.io_level, port, refused);
    }
}

void Server::watchdog_request(Client &client, Message &m, size_t got, size_t &reply)
{
    Driver &driver = driver_for(client);
    if (m.op == wire::op_watchdog_open) {
        const Driver::Opened o =
            driver.open_watchdog(static_cast<int>(m.flags), client.id, client.handle_limit);
        m.error = o.error;
        m.opened = o.handle;
        m.words[0] = instance_;
        reply = wire::header_size + sizeof(uint32_t);
        return;
    }
    if (m.op == wire::op_watchdog_close) {
        close_file(client, m, Driver::Kind::watchdog);
        return;
    }
    const auto handle = static_cast<uint32_t>(m.handle);
    switch (m.op) {
    case wire::op_watchdog_ioctl: {
        const bool has_arg = m.slot != 0 && got >= wire::header_size + sizeof(uint32_t);
        int arg = 0;
        if (has_arg)
            std::memcpy(&arg, m.words, sizeof arg);
        m.error = driver.watchdog_ioctl(handle, m.code, has_arg ? &arg : nullptr);
        std::memcpy(m.words, &arg, sizeof arg);
        reply = wire::header_size + sizeof(uint32_t);
        return;
    }
    case wire::op_watchdog_write: {
        const size_t carried = got - wire::header_size;
        const size_t n =
            std::min({static_cast<size_t>(std::max(m.slot, 0)), carried, sizeof m.text});
        const long taken = driver.watchdog_write(handle, std::string_view(m.text, n));
        m.error = taken < 0 ? static_cast<int32_t>(-taken) : 0;
        m.code = taken < 0 ? 0 : static_cast<uint32_t>(taken);
        return;
    }
    default:
        m.error = driver.file(handle, Driver::Kind::watchdog)
                      ? EINVAL
                      : driver.refuse_close(Driver::Kind::watchdog, 0);
    }
}

Server::Client *Server::client_of(uint64_t id)
{
    for (Client &c : clients_)
        if (c.id == id && !c.gone)
            return &c;
    return nullptr;
}

Driver &Server::driver_for(const Client &client)
{
    current_pid_ = client.pid;
    return driver_;
}

// Whether the peer of `fd` has closed its end: the last descriptor of the
// connection is gone. A program closes its descriptor before it asks for the
// close, so the end is there to see when the close comes.
static bool peer_closed(int fd)
{
    char byte;
    return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

void Server::close_file(Client &client, Message &m, Driver::Kind kind)
{
    Driver &driver = driver_for(client);
    const auto handle = static_cast<uint32_t>(m.handle);
    const Driver::OpenFile *f = driver.file(handle, kind);
    if (!f) {
        m.error = driver.refuse_close(kind, m.slot);
        return;
    }
    m.error = 0;
    Client *owner = client_of(f->owner);
    if (owner && owner != &client && !owner->hung_up && peer_closed(owner->fd))
        client_gone(*owner);
    if (!owner || owner == &client || owner->hung_up) {
        driver.release(handle);
        return;
    }
    // A forked child (or its parent) holds the device still.
    trace_line(client, Driver::close_line(*f) + " (still open in another process)");
}

// Whether process `pid` has ended (it may wait to be reaped).
static bool process_ended(int pid)
{
    if (pid <= 0)
        return true;
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return true;
    const size_t paren = text.rfind(')');
    return paren == std::string::npos || paren + 2 >= text.size() || text[paren + 2] == 'Z' ||
           text[paren + 2] == 'X';
}

void Server::client_gone(Client &client)
{
    ::close(client.fd);
    client.fd = -1;
    accept_paused_ = false; // its descriptor is free again
    if (driver_.held_by(client.id) == 0)
        client.gone = true;
    else
        client.hung_up = Clock::now();
}

bool Server::any_hung_up() const
{
    return std::any_of(clients_.begin(), clients_.end(),
                       [this](const Client &c) { return c.hung_up && driver_.held_by(c.id) > 0; });
}

void Server::settle_hung_up()
{
    const auto now = Clock::now();
    for (Client &c : clients_) {
        if (!c.hung_up || c.gone)
            continue;
        if (driver_.held_by(c.id) > 0 &&
            (process_ended(c.pid) ||
             now - *c.hung_up >= std::chrono::milliseconds(hangup_grace_ms))) {
            std::vector<uint32_t> held;
            for (const auto &[handle, f] : driver_.files())
                if (f.owner == c.id)
                    held.push_back(handle);
            Driver &driver = driver_for(c);
            for (uint32_t handle : held)
                driver.release(handle, true);
        }
        c.gone = driver_.held_by(c.id) == 0;
    }
    const auto gone =
        std::remove_if(clients_.begin(), clients_.end(), [](const Client &c) { return c.gone; });
    clients_.erase(gone, clients_.end());
}

void Server::i2c_request(Client &client, Message &m, size_t got, size_t &reply)
{
    if (m.op == wire::op_i2c_open)
        client.pid = m.pid;
    Driver &driver = driver_for(client);
    if (m.op == wire::op_i2c_open) {
        const Driver::Opened o =
            driver.open_i2c(m.slot, static_cast<int>(m.flags), client.id, client.handle_limit);
        m.error = o.error;
        m.opened = o.handle;
        m.words[0] = instance_;
        reply = wire::header_size + sizeof(uint32_t);
        return;
    }
    if (m.op == wire::op_i2c_close) {
        close_file(client, m, Driver::Kind::i2c);
        return;
    }
    const auto handle = static_cast<uint32_t>(m.handle);
    if (!driver.file(handle, Driver::Kind::i2c)) {
        m.error = driver.refuse_close(Driver::Kind::i2c, 0);
        return;
    }
    switch (m.op) {
    case wire::op_i2c_ioctl: {
        if (got < wire::header_size + 2 * sizeof(uint32_t)) {
            m.error = EINVAL;
            return;
        }
        const unsigned long arg = uint64_t{m.words[0]} | uint64_t{m.words[1]} << 32;
        unsigned long answer = 0;
        m.error = driver.i2c_ioctl(handle, m.code, arg, &answer);
        m.words[0] = static_cast<uint32_t>(answer);
        m.words[1] = static_cast<uint32_t>(uint64_t{answer} >> 32);
        reply = wire::header_size + 2 * sizeof(uint32_t);
        return;
    }
    case wire::op_i2c_smbus: {
        if (got < wire::header_size + 2 * sizeof(uint32_t) || m.code > 3) {
            m.error = EINVAL;
            return;
        }
        uint8_t read = 0;
        m.error =
            driver.smbus(handle, static_cast<trace::Smbus>(m.code),
                         static_cast<uint8_t>(m.words[0]), static_cast<uint16_t>(m.words[1]), read);
        m.code = read;
        return;
    }
    default: m.error = EINVAL;
    }
}

void Server::hello(Client &client, Message &m, size_t got, size_t &reply)
{
    client.pid = m.pid;
    // A process granted the I/O privilege by this pacsim has it on every
    // connection it makes: its threads', its forked children's.
    if (got >= wire::header_size + 2 * sizeof(uint32_t) && m.words[1] == instance_ &&
        m.words[0] <= 3 && controller_.board.port_privilege)
        client.io_level = static_cast<int>(m.words[0]);
    const std::string &root = root_.path();
    std::memset(m.text, 0, sizeof m.text);
    std::memcpy(m.text, root.data(), std::min(root.size(), sizeof m.text - 1));
    m.code = instance_;
    m.error = 0;
    reply = sizeof m;
}

void Server::open_slot(Client &client, Message &m, size_t &reply)
{
    client.pid = m.pid;
    const Driver::Opened o = driver_for(client).open_slot(m.slot, static_cast<int>(m.flags),
                                                          client.id, client.handle_limit);
    m.error = o.error;
    m.opened = o.handle;
    m.words[0] = instance_;
    reply = wire::header_size + sizeof(uint32_t);
}

bool Server::slot_request(Client &client, Message &m, size_t got, size_t &reply)
{
    const size_t nwords = m.code == SLOT_GET_STATUS ? 38 : 8;
    if (got < wire::header_size + nwords * 4)
        return false;
    reply = wire::header_size + nwords * 4;
    // The descriptor decides the device and what may be done with it.
    const Driver::Answered a = driver_for(client).slot_request(
        static_cast<uint32_t>(m.handle), m.code, std::span<uint32_t>(m.words, nwords), m.slot);
    m.slot = a.slot;
    m.error = a.error;
    return true;
}

bool Server::serve(Client &client)
{
    Message m;
    // An SPI message may run past a Message: the rest lands in a buffer of
    // the largest frame's size. A longer frame is cut by the kernel and
    // never ours: the client goes.
    iovec parts[2] = {{&m, sizeof m}, {spi_overflow_.data(), spi_overflow_.size()}};
    msghdr header{};
    header.msg_iov = parts;
    header.msg_iovlen = 2;
    const ssize_t got = ::recvmsg(client.fd, &header, MSG_DONTWAIT);
    if (got < 0)
        return errno == EAGAIN || errno == EINTR;
    if (got < static_cast<ssize_t>(wire::header_size) || (header.msg_flags & MSG_TRUNC))
        return false; // closed, or not our protocol
    if (m.op != wire::op_spi_message && static_cast<size_t>(got) > sizeof m)
        return false;
    size_t reply = wire::header_size;
    current_pid_ = client.pid;
    switch (m.op) {
    case wire::op_hello: hello(client, m, static_cast<size_t>(got), reply); break;
    case wire::op_open: open_slot(client, m, reply); break;
    case wire::op_iopl: {
        client.pid = m.pid;
        m.error = driver_for(client).iopl(static_cast<int>(m.code), client.io_level);
        break;
    }
    case wire::op_port_in:
    case wire::op_port_out: port_access(client, m, static_cast<size_t>(got)); break;
    case wire::op_watchdog_open: client.pid = m.pid; [[fallthrough]];
    case wire::op_watchdog_ioctl:
    case wire::op_watchdog_write:
    case wire::op_watchdog_close:
        watchdog_request(client, m, static_cast<size_t>(got), reply);
        break;
    case wire::op_i2c_open:
    case wire::op_i2c_close:
    case wire::op_i2c_ioctl:
    case wire::op_i2c_smbus: i2c_request(client, m, static_cast<size_t>(got), reply); break;
    case wire::op_spi_open: client.pid = m.pid; [[fallthrough]];
    case wire::op_spi_close:
    case wire::op_spi_setting: spi_request(client, m, static_cast<size_t>(got), reply); break;
    case wire::op_spi_message: reply = spi_message(client, m, static_cast<size_t>(got)); break;
    case wire::op_uptime:
        write_uptime();
        m.error = 0;
        break;
    case wire::op_close: close_file(client, m, Driver::Kind::slot); break;
    case wire::op_request:
        if (!slot_request(client, m, static_cast<size_t>(got), reply))
            return false;
        break;
    case wire::op_raise:
        m.error = controller_.raise_interrupt(m.slot) ? 0 : ESRCH;
        trace_line(client, "raise interrupt of slot " + std::to_string(m.slot) +
                               (m.error ? " -> nobody registered" : " -> signal sent"));
        break;
    case wire::op_control: reply = control_request(client, m, static_cast<size_t>(got)); break;
    default: return false;
    }
    return send_reply(client, m, reply);
}

size_t Server::control_request(const Client &client, Message &m, size_t got)
{
    // The command is what the message carried: it ends at its NUL or at the
    // message's end, whichever comes first.
    m.text[std::min(got - wire::header_size, sizeof m.text - 1)] = '\0';
    const std::string command = m.text;
    bool ok = false;
    std::string answer = control(controller_, root_, command, ok);
    // "show" adds the COM ports to the slots.
    std::istringstream words(command);
    std::string word, more;
    if (ok && com_ && words >> word && word == "show" && !(words >> more))
        answer += com_->describe();
    trace_line(client, "control \"" + command + "\" -> " + (ok ? "ok" : answer));
    m.error = ok ? 0 : EINVAL;
    // An answer longer than a message ends with a line that says so.
    if (answer.size() > sizeof m.text - 1) {
        const std::string cut =
            "(cut: the answer is longer than " + std::to_string(sizeof m.text - 1) + " bytes)\n";
        const size_t end = answer.rfind('\n', sizeof m.text - 1 - cut.size() - 1);
        answer = answer.substr(0, end == std::string::npos ? 0 : end + 1) + cut;
    }
    std::memset(m.text, 0, sizeof m.text);
    std::memcpy(m.text, answer.data(), std::min(answer.size(), sizeof m.text - 1));
    return sizeof m;
}

bool Server::send_reply(Client &client, const Message &m, size_t reply)
{
    // An SPI message's reply is its header and the bytes received.
    const bool spi = m.op == wire::op_spi_message && reply > wire::header_size;
    iovec parts[2] = {{const_cast<Message *>(&m), spi ? wire::header_size : reply},
                      {spi_rx_.data(), spi ? reply - wire::header_size : 0}};
    msghdr header{};
    header.msg_iov = parts;
    header.msg_iovlen = 2;
    // Never wait for a client: one that leaves its replies unread until its
    // send buffer is full is dropped, so that it holds up nobody.
    if (::sendmsg(client.fd, &header, MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(reply))
        return true;
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        trace_line(client, "disconnected: its replies are not read (send buffer full)");
    return false;
}

void Server::spi_request(Client &client, Message &m, size_t got, size_t &reply)
{
    reply = wire::header_size + sizeof(uint32_t);
    Driver &driver = driver_for(client);
    if (m.op == wire::op_spi_open) {
        const size_t carried = got - wire::header_size;
        m.text[std::min(carried, sizeof m.text - 1)] = '\0';
        const Driver::Opened o =
            driver.open_spi(m.text, static_cast<int>(m.flags), client.id, client.handle_limit);
        m.error = o.error;
        m.opened = o.handle;
        m.words[0] = instance_;
        return;
    }
    if (m.op == wire::op_spi_close) {
        close_file(client, m, Driver::Kind::spi);
        return;
    }
    uint32_t value = 0;
    if (got >= wire::header_size + sizeof(uint32_t) && _IOC_DIR(m.code) == _IOC_WRITE)
        std::memcpy(&value, m.words, sizeof value);
    m.error = driver.spi_setting(static_cast<uint32_t>(m.handle), m.code, &value);
    m.words[0] = value;
}

size_t Server::spi_message(Client &client, Message &m, size_t got)
{
    // The frame in one piece: what came in the Message, then the rest.
    const size_t in_message = std::min(got, sizeof m) - wire::header_size;
    spi_frame_.assign(reinterpret_cast<const uint8_t *>(m.words),
                      reinterpret_cast<const uint8_t *>(m.words) + in_message);
    if (got > sizeof m)
        spi_frame_.insert(spi_frame_.end(), spi_overflow_.begin(),
                          spi_overflow_.begin() + static_cast<long>(got - sizeof m));
    const auto n = static_cast<size_t>(std::max(m.slot, 0));
    Driver &driver = driver_for(client);
    const auto handle = static_cast<uint32_t>(m.handle);
    m.code = 0;
    const Driver::OpenFile *f = driver.file(handle, Driver::Kind::spi);
    if (f && (m.slot < 0 || n > wire::spi_max_transfers ||
              spi_frame_.size() < n * sizeof(spi_ioc_transfer))) {
        m.error = EINVAL;
        trace_line(client, f->path.substr(5) +
                               " SPI_IOC_MESSAGE -> failed (Invalid argument): " + "malformed");
        return wire::header_size;
    }
    std::vector<spi_ioc_transfer> xfers(f ? n : 0);
    if (!xfers.empty())
        std::memcpy(xfers.data(), spi_frame_.data(), n * sizeof(spi_ioc_transfer));
    const size_t records = xfers.size() * sizeof(spi_ioc_transfer);
    const std::span<const uint8_t> tx(spi_frame_.data() + records, spi_frame_.size() - records);
    const int rc = driver.spi_message(
        handle, xfers, [tx] { return tx; }, spi_rx_);
    if (rc < 0) {
        m.error = -rc;
        return wire::header_size;
    }
    m.error = 0;
    m.code = static_cast<uint32_t>(rc);
    return wire::header_size + spi_rx_.size();
}

} // namespace pacsim
