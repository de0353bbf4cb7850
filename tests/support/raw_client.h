// A client of a served pacsim that speaks the socket protocol itself, so
// that it can do what no library call does: write bytes no library call
// writes, open a slot device without write access, leave replies unread.
#pragma once

#include "sim/common/connect.h"
#include "sim/common/protocol.h"
#include "slotio.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <span>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace slotio_test {

class RawClient {
  public:
    // Waits at most `timeout_ms` for a reply (and for room in pacsim's
    // connection queue), so that a test of a pacsim that stops answering ends.
    explicit RawClient(const std::string &socket_path, int timeout_ms = 5000)
    {
        fd_ = pacsim::wire::connect_socket(socket_path, timeout_ms);
    }
    ~RawClient()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Opens a slot device: 0, an errno value, or -1 for no reply. Later
    // requests on the slot go through the handle of its last open.
    int open(int slot, int flags = O_RDWR)
    {
        pacsim::wire::Message m = message(pacsim::wire::op_open, slot, static_cast<uint32_t>(flags),
                                          static_cast<int32_t>(::getpid()));
        if (!exchange(m, pacsim::wire::header_size))
            return -1;
        if (m.error == 0)
            handles_[slot] = m.code;
        return m.error;
    }
    int close(int slot)
    {
        pacsim::wire::Message m = message(pacsim::wire::op_close, slot, 0, handle(slot));
        return exchange(m, pacsim::wire::header_size) ? m.error : -1;
    }
    // "/dev/watchdog", as open() and close() for a slot.
    int open_watchdog(int flags = O_RDWR)
    {
        pacsim::wire::Message m =
            message(pacsim::wire::op_watchdog_open, 0, static_cast<uint32_t>(flags),
                    static_cast<int32_t>(::getpid()));
        if (!exchange(m, pacsim::wire::header_size))
            return -1;
        if (m.error == 0)
            watchdog_ = m.code;
        return m.error;
    }
    int close_watchdog()
    {
        pacsim::wire::Message m =
            message(pacsim::wire::op_watchdog_close, 0, 0, static_cast<int32_t>(watchdog_));
        return exchange(m, pacsim::wire::header_size) ? m.error : -1;
    }
    int write(int slot, uint32_t reg, uint32_t value, uint32_t code = SLOT_WRITE_REG)
    {
        uint32_t words[8] = {};
        words[1] = value; // the record's value and register words
        words[6] = reg;
        return request(slot, code, words);
    }
    void write(int slot, uint32_t reg, const std::vector<uint8_t> &bytes)
    {
        for (uint8_t b : bytes)
            EXPECT_EQ(write(slot, reg, b), 0);
    }
    // SLOT_READ_REG; `value` is what the register read.
    int read(int slot, uint32_t reg, uint32_t &value, uint32_t code = SLOT_READ_REG)
    {
        uint32_t words[8] = {};
        words[6] = reg;
        const int result = request(slot, code, words);
        value = words[1];
        return result;
    }
    // One request with its record, answered in place.
    int request(int slot, uint32_t code, std::span<uint32_t, 8> words)
    {
        pacsim::wire::Message m = message(pacsim::wire::op_request, slot, code, handle(slot));
        std::copy(words.begin(), words.end(), m.words);
        if (!exchange(m, pacsim::wire::request_size))
            return -1;
        std::copy_n(m.words, words.size(), words.begin());
        return m.error;
    }
    // A message of the header alone (op_watchdog_open, op_iopl, ...): its
    // result, or -1 for no reply. `code` is answered in place.
    int ask(uint32_t op, uint32_t &code)
    {
        pacsim::wire::Message m = message(op, 0, code, static_cast<int32_t>(::getpid()));
        if (!exchange(m, pacsim::wire::header_size))
            return -1;
        code = m.code;
        return m.error;
    }
    int ask(uint32_t op)
    {
        uint32_t code = 0;
        return ask(op, code);
    }

    // Sends a register read and does not wait for its reply: what send()
    // returned. `flags` go to send() (MSG_DONTWAIT).
    ssize_t send_read(int slot, uint32_t reg, int flags = 0)
    {
        pacsim::wire::Message m =
            message(pacsim::wire::op_request, slot, SLOT_READ_REG, handle(slot));
        m.words[6] = reg;
        return ::send(fd_, &m, pacsim::wire::request_size, flags | MSG_NOSIGNAL);
    }

  private:
    // `who`: the sender's pid or the device's handle, as the op has it (one
    // field of the message).
    static pacsim::wire::Message message(uint32_t op, int slot, uint32_t code, int32_t who)
    {
        pacsim::wire::Message m{};
        m.op = op;
        m.slot = slot;
        m.code = code;
        m.handle = who;
        return m;
    }
    int32_t handle(int slot) const
    {
        const auto it = handles_.find(slot);
        return it == handles_.end() ? 0 : static_cast<int32_t>(it->second);
    }
    bool exchange(pacsim::wire::Message &m, size_t size)
    {
        return ::send(fd_, &m, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size) &&
               ::recv(fd_, &m, sizeof m, 0) >= static_cast<ssize_t>(pacsim::wire::header_size);
    }

    int fd_ = -1;
    std::map<int, uint32_t> handles_; // by slot
    uint32_t watchdog_ = 0;
};

// Sends register reads through `client` without reading a reply until
// pacsim hangs up: true. False when pacsim stops taking them instead
// (nothing moved for two seconds).
inline bool flood_until_dropped(RawClient &client, int slot = 9)
{
    for (int quiet = 0, sent = 0; quiet < 20 && sent < 1000000;) {
        if (client.send_read(slot, 0, MSG_DONTWAIT) >= 0) {
            ++sent;
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return true; // EPIPE, ECONNRESET: pacsim hung up
        pollfd p{client.fd(), POLLOUT, 0};
        const int n = ::poll(&p, 1, 100);
        if (n > 0 && (p.revents & (POLLHUP | POLLERR)))
            return true;
        quiet = n == 0 ? quiet + 1 : 0;
    }
    return false;
}

} // namespace slotio_test
