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
#include <linux/i2c-dev.h>
#include <linux/spi/spidev.h>
#include <linux/watchdog.h>
#include <csignal>
#include <fstream>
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
    : controller_(controller), root_(root), trace_(trace), instance_(new_instance())
{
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

// Bytes as a trace shows them: printable ASCII as it is, the rest as \xNN,
// and no more than the first 64.
static std::string printable(std::string_view bytes)
{
    constexpr size_t shown = 64;
    std::string out;
    for (const char c : bytes.substr(0, shown)) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += c;
            continue;
        }
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(c));
        out += buf;
    }
    return bytes.size() > shown ? out + "..." : out;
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
        m.result = EINVAL;
        return;
    }
    const auto port = static_cast<uint16_t>(m.code);
    if (m.code > 0xFFFF) {
        m.result = EINVAL;
        trace_line(client, "port " + std::to_string(m.code) + " refused: ports are 0 to 0xffff");
        return;
    }
    m.result = 0;
    // A port instruction without I/O privilege faults: pacsim refuses it,
    // answers a read with 0xFF, and says why.
    if (client.io_level < 3) {
        const unsigned value = write ? (m.words[0] & 0xFF) : 0xFF;
        ++controller_.unprivileged_port_accesses;
        trace_line(client,
                   trace::describe_port(port, value, write) + ": " + trace::no_io_privilege);
        m.code = 0xFF;
        return;
    }
    // The program's own time, when the access carries it.
    const size_t time_word = write ? 1 : 0;
    if (got >= wire::header_size + (time_word + 2) * sizeof(uint32_t)) {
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
    if (write) {
        // What the board notes comes first, as for a slot request.
        const auto value = static_cast<uint8_t>(m.words[0]);
        controller_.ports().out(value, port);
        trace_line(client, trace::describe_port(port, value, true));
    } else {
        const uint8_t value = controller_.ports().in(port);
        trace_line(client, trace::describe_port(port, value, false));
        m.code = value;
    }
}

void Server::watchdog_request(Client &client, Message &m, size_t got, size_t &reply)
{
    LinuxWatchdog &wd = controller_.linux_watchdog();
    constexpr const char *path = LinuxWatchdog::path;
    if (m.op == wire::op_watchdog_open) {
        const int flags = static_cast<int>(m.code);
        // One opener at a time, this process included: the model refuses a
        // second open whoever asks.
        m.result = wd.open();
        m.code = 0;
        if (m.result == 0 && (m.code = add_file(client, OpenFile(OpenFile::Kind::watchdog))) == 0) {
            wd.close();
            m.result = EMFILE;
        }
        m.words[0] = instance_;
        reply = wire::header_size + sizeof(uint32_t);
        trace_line(client,
                   std::string("open ") + path + " " + trace::open_flags_text(flags) +
                       (m.result ? std::string(" -> failed (") + std::strerror(m.result) + ")"
                                 : std::string(" -> ok")));
        return;
    }
    if (m.op == wire::op_watchdog_close) {
        close_file(client, m, OpenFile::Kind::watchdog);
        return;
    }
    if (!file(static_cast<uint32_t>(m.result), OpenFile::Kind::watchdog)) {
        m.result = EBADF;
        trace_line(client, std::string(path) + ": not open");
        return;
    }
    switch (m.op) {
    case wire::op_watchdog_ioctl: {
        std::string name = m.code == WDIOC_SETTIMEOUT   ? "WDIOC_SETTIMEOUT"
                           : m.code == WDIOC_GETTIMEOUT ? "WDIOC_GETTIMEOUT"
                           : m.code == WDIOC_KEEPALIVE  ? "WDIOC_KEEPALIVE"
                                                        : "request " + std::to_string(m.code);
        const bool has_arg = m.slot != 0 && got >= wire::header_size + sizeof(uint32_t);
        int arg = 0;
        if (has_arg)
            std::memcpy(&arg, m.words, sizeof arg);
        if (m.code == WDIOC_SETTIMEOUT && has_arg)
            name += " " + std::to_string(arg);
        m.result = wd.ioctl(m.code, has_arg ? &arg : nullptr);
        std::memcpy(m.words, &arg, sizeof arg);
        reply = wire::header_size + sizeof(uint32_t);
        if (m.result)
            name += std::string(" -> failed (") + std::strerror(m.result) + ")";
        else if (m.code == WDIOC_SETTIMEOUT || m.code == WDIOC_GETTIMEOUT)
            name += " -> timeout " + std::to_string(arg) + " s";
        else
            name += " -> ok";
        trace_line(client, std::string(path) + " " + name);
        return;
    }
    case wire::op_watchdog_write: {
        const size_t carried = got - wire::header_size;
        const size_t n =
            std::min({static_cast<size_t>(std::max(m.slot, 0)), carried, sizeof m.text});
        const std::string bytes(m.text, n);
        m.code = static_cast<uint32_t>(wd.write(bytes.data(), bytes.size()));
        m.result = 0;
        trace_line(client, std::string("write ") + path + " \"" + printable(bytes) + "\" -> " +
                               std::to_string(m.code));
        return;
    }
    default: m.result = EINVAL;
    }
}

uint32_t Server::add_file(Client &owner, OpenFile f)
{
    if (owner.owned >= owner.handle_limit)
        return 0;
    // Numbers are not given again soon: a stale handle reaches nothing.
    while (next_handle_ == 0 || files_.contains(next_handle_))
        ++next_handle_;
    const uint32_t handle = next_handle_++;
    f.owner = owner.id;
    files_.emplace(handle, std::move(f));
    ++owner.owned;
    return handle;
}

Server::OpenFile *Server::file(uint32_t handle, OpenFile::Kind kind)
{
    const auto it = files_.find(handle);
    return it == files_.end() || it->second.kind != kind ? nullptr : &it->second;
}

Server::Client *Server::client_of(uint64_t id)
{
    for (Client &c : clients_)
        if (c.id == id && !c.gone)
            return &c;
    return nullptr;
}

std::string Server::close_line(const OpenFile &f)
{
    switch (f.kind) {
    case OpenFile::Kind::slot: return trace::describe_close(f.slot);
    case OpenFile::Kind::watchdog: return std::string("close ") + LinuxWatchdog::path;
    case OpenFile::Kind::i2c: return trace::describe_i2c_close(f.slot);
    case OpenFile::Kind::spi: return "close " + f.path;
    }
    return {};
}

// Whether the peer of `fd` has closed its end: the last descriptor of the
// connection is gone. A program closes its descriptor before it asks for the
// close, so the end is there to see when the close comes.
static bool peer_closed(int fd)
{
    char byte;
    return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

void Server::close_file(Client &client, Message &m, OpenFile::Kind kind)
{
    const auto handle = static_cast<uint32_t>(m.result);
    OpenFile *f = file(handle, kind);
    if (!f) {
        m.result = EBADF;
        switch (kind) {
        case OpenFile::Kind::slot:
            trace_line(client, "close /dev/slot" + std::to_string(m.slot) +
                                   " -> failed (Bad file descriptor): not open");
            break;
        case OpenFile::Kind::watchdog:
            trace_line(client, std::string(LinuxWatchdog::path) + ": not open");
            break;
        case OpenFile::Kind::i2c:
            trace_line(client, "i2c request on an adapter that is not open -> failed (Bad file "
                               "descriptor)");
            break;
        case OpenFile::Kind::spi:
            trace_line(client, "spidev request -> failed (Bad file descriptor): not open");
            break;
        }
        return;
    }
    m.result = 0;
    Client *owner = client_of(f->owner);
    if (owner && owner != &client && !owner->hung_up && peer_closed(owner->fd))
        client_gone(*owner);
    if (!owner || owner == &client || owner->hung_up) {
        release(handle, client, false);
        return;
    }
    // A forked child (or its parent) holds the device still.
    trace_line(client, close_line(*f) + " (still open in another process)");
}

void Server::release(uint32_t handle, const Client &by, bool ended)
{
    const auto it = files_.find(handle);
    if (it == files_.end())
        return;
    const OpenFile &f = it->second;
    if (f.kind == OpenFile::Kind::watchdog) {
        // The kernel closes what a process leaves open when it ends: without
        // a "V" written last, the watchdog keeps running.
        current_pid_ = by.pid;
        trace_line(by, close_line(f) + (ended ? " (the process ended)" : ""));
        controller_.linux_watchdog().close();
    } else if (!ended) {
        trace_line(by, close_line(f));
    }
    if (Client *owner = client_of(f.owner); owner && owner->owned > 0)
        --owner->owned;
    files_.erase(it);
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
    if (client.owned == 0)
        client.gone = true;
    else
        client.hung_up = Clock::now();
}

bool Server::any_hung_up() const
{
    return std::any_of(clients_.begin(), clients_.end(),
                       [](const Client &c) { return c.hung_up && c.owned > 0; });
}

void Server::settle_hung_up()
{
    const auto now = Clock::now();
    for (Client &c : clients_) {
        if (!c.hung_up || c.gone)
            continue;
        if (c.owned > 0 && (process_ended(c.pid) ||
                            now - *c.hung_up >= std::chrono::milliseconds(hangup_grace_ms))) {
            std::vector<uint32_t> held;
            for (const auto &[handle, f] : files_)
                if (f.owner == c.id)
                    held.push_back(handle);
            for (uint32_t handle : held)
                release(handle, c, true);
        }
        c.gone = c.owned == 0;
    }
    const auto gone =
        std::remove_if(clients_.begin(), clients_.end(), [](const Client &c) { return c.gone; });
    clients_.erase(gone, clients_.end());
}

void Server::i2c_request(Client &client, Message &m, size_t got, size_t &reply)
{
    I2cBus &bus = controller_.i2c();
    if (m.op == wire::op_i2c_open) {
        client.pid = m.result;
        const int adapter = m.slot;
        const int flags = static_cast<int>(m.code);
        m.result = bus.has_adapter(adapter) ? 0 : ENOENT;
        m.code = 0;
        if (m.result == 0 &&
            (m.code = add_file(client, OpenFile(OpenFile::Kind::i2c, adapter, flags))) == 0)
            m.result = EMFILE;
        m.words[0] = instance_;
        reply = wire::header_size + sizeof(uint32_t);
        trace_line(client, trace::describe_i2c_open(adapter, flags, m.result));
        return;
    }
    if (m.op == wire::op_i2c_close) {
        close_file(client, m, OpenFile::Kind::i2c);
        return;
    }
    OpenFile *f = file(static_cast<uint32_t>(m.result), OpenFile::Kind::i2c);
    if (!f) {
        m.result = EBADF;
        trace_line(client, "i2c request on an adapter that is not open -> failed (Bad file "
                           "descriptor)");
        return;
    }
    switch (m.op) {
    case wire::op_i2c_ioctl: {
        if (got < wire::header_size + 2 * sizeof(uint32_t)) {
            m.result = EINVAL;
            return;
        }
        const unsigned long arg = uint64_t{m.words[0]} | uint64_t{m.words[1]} << 32;
        unsigned long answer = 0;
        if (m.code == I2C_FUNCS) {
            answer = bus.adapters().at(f->slot).functions;
            m.result = 0;
        } else if (m.code == I2C_SLAVE) {
            m.result = I2cBus::valid_slave(arg) ? 0 : EINVAL;
            if (m.result == 0)
                f->slave = arg;
        } else {
            m.result = ENOTTY; // the adapter's driver knows no other request
        }
        m.words[0] = static_cast<uint32_t>(answer);
        m.words[1] = static_cast<uint32_t>(uint64_t{answer} >> 32);
        reply = wire::header_size + 2 * sizeof(uint32_t);
        trace_line(client, trace::describe_i2c_ioctl(f->slot, m.code, arg, answer, m.result));
        return;
    }
    case wire::op_i2c_smbus: {
        if (got < wire::header_size + 2 * sizeof(uint32_t) || m.code > 3) {
            m.result = EINVAL;
            return;
        }
        const auto kind = static_cast<trace::Smbus>(m.code);
        const auto command = static_cast<uint8_t>(m.words[0]);
        const auto data = static_cast<uint16_t>(m.words[1]);
        uint8_t read = 0;
        std::string why;
        m.result =
            bus.transfer(f->slot, static_cast<int>(f->slave), kind, command, data, read, why);
        m.code = read;
        trace_line(client, trace::describe_smbus(f->slot, static_cast<int>(f->slave), kind,
                                                 command, data, read, m.result, why));
        return;
    }
    default: m.result = EINVAL;
    }
}

void Server::hello(Client &client, Message &m, size_t got, size_t &reply)
{
    client.pid = m.result;
    // A process granted the I/O privilege by this pacsim has it on every
    // connection it makes: its threads', its forked children's.
    if (got >= wire::header_size + 2 * sizeof(uint32_t) && m.words[1] == instance_ &&
        m.words[0] <= 3 && controller_.board.port_privilege)
        client.io_level = static_cast<int>(m.words[0]);
    const std::string &root = root_.path();
    std::memset(m.text, 0, sizeof m.text);
    std::memcpy(m.text, root.data(), std::min(root.size(), sizeof m.text - 1));
    m.code = instance_;
    m.result = 0;
    reply = sizeof m;
}

void Server::open_slot(Client &client, Message &m, size_t &reply)
{
    const int flags = static_cast<int>(m.code);
    client.pid = m.result;
    m.result = controller_.open(m.slot);
    m.code = 0;
    if (m.result == 0 &&
        (m.code = add_file(client, OpenFile(OpenFile::Kind::slot, m.slot, flags))) == 0)
        m.result = EMFILE;
    m.words[0] = instance_;
    reply = wire::header_size + sizeof(uint32_t);
    if (trace_)
        trace_line(client, trace::describe_open(m.slot, flags, m.result));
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
    const OpenFile *f = file(static_cast<uint32_t>(m.result), OpenFile::Kind::slot);
    std::string refused;
    if (!f) {
        refused = "not open";
    } else {
        m.slot = f->slot;
        refused = trace::access_refusal(m.code, f->flags);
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
        client.pid = m.result;
        const int level = static_cast<int>(m.code);
        if (m.code > 3)
            m.result = EINVAL;
        else if (!controller_.board.port_privilege)
            m.result = EPERM;
        else
            m.result = 0;
        if (m.result == 0)
            client.io_level = level;
        trace_line(client, trace::describe_iopl(level, m.result));
        break;
    }
    case wire::op_port_in:
    case wire::op_port_out: port_access(client, m, static_cast<size_t>(got)); break;
    case wire::op_watchdog_open: client.pid = m.result; [[fallthrough]];
    case wire::op_watchdog_ioctl:
    case wire::op_watchdog_write:
    case wire::op_watchdog_close:
        watchdog_request(client, m, static_cast<size_t>(got), reply);
        break;
    case wire::op_i2c_open:
    case wire::op_i2c_close:
    case wire::op_i2c_ioctl:
    case wire::op_i2c_smbus: i2c_request(client, m, static_cast<size_t>(got), reply); break;
    case wire::op_spi_open: client.pid = m.result; [[fallthrough]];
    case wire::op_spi_close:
    case wire::op_spi_setting: spi_request(client, m, static_cast<size_t>(got), reply); break;
    case wire::op_spi_message: reply = spi_message(client, m, static_cast<size_t>(got)); break;
    case wire::op_uptime:
        write_uptime();
        m.result = 0;
        break;
    case wire::op_close: close_file(client, m, OpenFile::Kind::slot); break;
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
        // An answer longer than a message ends with a line that says so.
        if (answer.size() > sizeof m.text - 1) {
            const std::string cut = "(cut: the answer is longer than " +
                                    std::to_string(sizeof m.text - 1) + " bytes)\n";
            const size_t end = answer.rfind('\n', sizeof m.text - 1 - cut.size() - 1);
            answer = answer.substr(0, end == std::string::npos ? 0 : end + 1) + cut;
        }
        std::memset(m.text, 0, sizeof m.text);
        std::memcpy(m.text, answer.data(), std::min(answer.size(), sizeof m.text - 1));
        reply = sizeof m;
        break;
    }
    default: return false;
    }
    return send_reply(client, m, reply);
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
    if (m.op == wire::op_spi_open) {
        const int flags = static_cast<int>(m.code);
        const size_t carried = got - wire::header_size;
        m.text[std::min(carried, sizeof m.text - 1)] = '\0';
        const std::string path = m.text;
        m.code = 0;
        m.result = controller_.spi_memory(path) ? 0 : ENOENT;
        if (m.result == 0) {
            OpenFile f(OpenFile::Kind::spi, 0, flags);
            f.path = path;
            if ((m.code = add_file(client, std::move(f))) == 0)
                m.result = EMFILE;
        }
        m.words[0] = instance_;
        trace_line(client, trace::describe_device_open(printable(path), flags, m.result));
        return;
    }
    if (m.op == wire::op_spi_close) {
        close_file(client, m, OpenFile::Kind::spi);
        return;
    }
    const OpenFile *f = file(static_cast<uint32_t>(m.result), OpenFile::Kind::spi);
    if (!f) {
        m.result = EBADF;
        trace_line(client, "spidev request -> failed (Bad file descriptor): not open");
        return;
    }
    const std::string path = f->path;
    SpiMemory *memory = controller_.spi_memory(path);
    size_t size = 0;
    const bool known = trace::spi_setting_name(m.code, &size) != nullptr;
    const bool write = _IOC_DIR(m.code) == _IOC_WRITE;
    uint32_t value = 0;
    if (got >= wire::header_size + sizeof(uint32_t))
        std::memcpy(&value, m.words, sizeof value);
    if (!write)
        value = 0;
    if (!memory)
        m.result = ENODEV;
    else if (!known)
        m.result = ENOTTY;
    else
        m.result = memory->setting(m.code, &value);
    m.words[0] = value;
    trace_line(client, trace::describe_spi_setting(path.substr(5), m.code, value, m.result));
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
    const OpenFile *f = file(static_cast<uint32_t>(m.result), OpenFile::Kind::spi);
    m.code = 0;
    if (!f) {
        m.result = EBADF;
        trace_line(client, "spidev SPI_IOC_MESSAGE -> failed (Bad file descriptor): not open");
        return wire::header_size;
    }
    const std::string device = f->path.substr(5);
    if (m.slot < 0 || n > wire::spi_max_transfers ||
        spi_frame_.size() < n * sizeof(spi_ioc_transfer)) {
        m.result = EINVAL;
        trace_line(client, device + " SPI_IOC_MESSAGE -> failed (Invalid argument): malformed");
        return wire::header_size;
    }
    std::vector<spi_ioc_transfer> xfers(n);
    if (n)
        std::memcpy(xfers.data(), spi_frame_.data(), n * sizeof(spi_ioc_transfer));
    const std::span<const uint8_t> tx(spi_frame_.data() + n * sizeof(spi_ioc_transfer),
                                      spi_frame_.size() - n * sizeof(spi_ioc_transfer));
    SpiMemory *memory = controller_.spi_memory(f->path);
    int rc = 0;
    if (!memory) {
        rc = -ENODEV;
    } else if (n > 0 && (rc = -memory->check(xfers)) == 0) {
        size_t tx_bytes = 0, rx_bytes = 0;
        SpiMemory::buffer_bytes(xfers, tx_bytes, rx_bytes);
        spi_rx_.assign(rx_bytes, 0);
        rc = tx.size() != tx_bytes ? -EINVAL : memory->message(xfers, tx, spi_rx_);
    }
    // The trace shows each transfer with the bytes it carried.
    std::vector<trace::SpiTransferView> views;
    size_t ti = 0, ri = 0;
    for (const spi_ioc_transfer &t : xfers) {
        trace::SpiTransferView v{t.len,      nullptr,         nullptr,    t.delay_usecs,
                                 t.speed_hz, t.bits_per_word, t.cs_change};
        if (t.tx_buf && ti + t.len <= tx.size())
            v.tx = tx.data() + ti;
        ti += t.tx_buf ? t.len : 0;
        if (t.rx_buf && rc >= 0) {
            v.rx = spi_rx_.data() + ri;
            ri += t.len;
        } else if (t.rx_buf) {
            v.rx = reinterpret_cast<const uint8_t *>("");
        }
        views.push_back(v);
    }
    trace_line(client, trace::describe_spi_message(device, views, rc, rc < 0 ? -rc : 0));
    if (rc < 0) {
        m.result = -rc;
        return wire::header_size;
    }
    m.result = 0;
    m.code = static_cast<uint32_t>(rc);
    return wire::header_size + ri;
}

} // namespace pacsim
