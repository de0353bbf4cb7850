// The serial stack on a real pseudo-terminal whose far end plays back bytes
// from the input: the COM port calls, the serial port layer and the rmx_
// protocol functions, with whatever a remote module might answer (nothing,
// too much, no CR, bad checksums, bytes of any value).
//
// The far end answers each call that reads: its reply, taken from the input,
// arrives on the terminal when the call makes its first read (after the
// call has set its read timer, which discards what came before). Read
// timers are always zero: the calls' time-outs are given with their low
// byte clear, so a read returns at once with what has arrived. Canonical
// mode is set only to be checked on the terminal and left again at once:
// there a read waits for a whole line whatever the timer says, as the
// hardware's terminal would.
//
// Checks besides the sanitizers': every buffer is exactly the size the
// header asks for, result codes are among those documented, a reply of
// Send_Receive_Cmd is a terminated string, no read reports more bytes than
// it was allowed.
//
// Input: calls, each a byte that picks it and the bytes of its arguments;
// a call that reads takes its reply as a length byte and that many bytes.
#include "process_state.h"
#include "serial/sio.h"
#include "sim/inproc/inproc.h"
#include "support/fuzz_input.h"
#include "support/pty.h"
#include "support/seam_budget.h"

#include "slotio.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <vector>

using namespace slotio_test;

namespace {

constexpr int max_calls = 200;
constexpr size_t read_budget = 100'000;

// COM 2 has the terminal behind it (its device is /dev/ttyS0); no other
// port has a device.
const char *const devices[] = {"/dev/ttyS0", "/dev/ttyS1"};

constexpr unsigned speed_codes[] = {B1200, B9600, B19200, B115200, B0, 0x1234};
constexpr unsigned rates[] = {9600, 115200, 1200, 4800, 300, 0};

bool is_result_code(unsigned short r)
{
    return r == 0 || r == 1 || r == 2 || r == 3 || r == 15 || r == 65535;
}

void check_code(const char *call, unsigned short r)
{
    if (!is_result_code(r))
        fuzz_fail(std::string(call) + " returned " + std::to_string(r));
}

class Harness {
  public:
    Harness() : sim_(controller_), budget_(read_budget)
    {
        sim_.tracing = false;
        sim_.request_time_us = 1000; // each read takes a millisecond
        std::filesystem::create_symlink(pty_.slave_path, sim_.root().path() + devices[0]);
        fcntl(pty_.master, F_SETFL, fcntl(pty_.master, F_GETFL) | O_NONBLOCK);
        budget_.before_read = [this](int) { deliver(); };
    }

    // What the far end sends at the next call's first read.
    void will_answer(std::string reply) { reply_ = std::move(reply); }

    // After a call: the far end reads what the program wrote, and forgets
    // an answer nobody asked for.
    void after_call()
    {
        reply_.clear();
        char buf[4096];
        while (::read(pty_.master, buf, sizeof buf) > 0) {
        }
    }

    // A descriptor the serial layer has open, or -1.
    int open_port() const { return slotio::sio_list ? slotio::sio_list->fd : -1; }

  private:
    void deliver()
    {
        if (reply_.empty())
            return;
        int before = 0;
        ioctl(pty_.slave, FIONREAD, &before);
        pty_.put(reply_);
        const int want = before + static_cast<int>(reply_.size());
        reply_.clear();
        // The terminal hands the bytes to its reading side a moment later.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        for (int n = 0; ioctl(pty_.slave, FIONREAD, &n) == 0 && n < want &&
                        std::chrono::steady_clock::now() < give_up;)
            std::this_thread::yield();
    }

    pacsim::Controller controller_;
    pacsim::InProcess sim_;
    Pty pty_;
    SeamBudget budget_;
    std::string reply_;
};

// A NUL-terminated text of up to `max` bytes in a buffer of its own size.
std::vector<char> text_arg(FuzzInput &in, size_t max)
{
    const std::string s = in.bytes(max);
    std::vector<char> out(s.begin(), s.end());
    out.push_back('\0');
    return out;
}

// A buffer size: mostly 0 to 300, sometimes -1.
int size_arg(FuzzInput &in)
{
    const uint8_t b = in.u8();
    return b == 0xff ? -1 : b * 300 / 254;
}

// A time-out whose low byte (the tenths the read timer takes) is clear.
unsigned short timeout_arg(FuzzInput &in) { return in.u16() & 0xff00; }

signed char port_arg(FuzzInput &in)
{
    const uint8_t b = in.u8();
    return b < 0xc0 ? static_cast<signed char>(b % 4 + 1) : static_cast<signed char>(in.u8());
}

void call(Harness &h, FuzzInput &in)
{
    const uint8_t which = in.u8() % 20;
    const bool reads = which >= 3 && which != 5 && which < 16;
    if (reads)
        h.will_answer(in.bytes(255));
    const int fd = h.open_port();
    switch (which) {
    case 0: {
        const signed char port = port_arg(in);
        const unsigned rate = rates[in.pick(std::size(rates))];
        const auto bits = static_cast<signed char>(in.u8() % 10),
                   parity = static_cast<signed char>(in.u8() % 4 - 1),
                   stop = static_cast<signed char>(in.u8() % 4);
        check_code("Open_Com", Open_Com(port, rate, bits, parity, stop));
        break;
    }
    case 1: check_code("Close_Com", Close_Com(port_arg(in))); break;
    case 2: {
        std::vector<char> cmd = text_arg(in, 260);
        const signed char port = port_arg(in);
        check_code("Send_Cmd", Send_Cmd(port, cmd.data(), in.u8() & 1));
        break;
    }
    case 3: {
        std::vector<char> reply(251);
        const signed char port = port_arg(in);
        const unsigned short timeout = timeout_arg(in);
        check_code("Receive_Cmd", Receive_Cmd(port, reply.data(), timeout, in.u8() & 1));
        break;
    }
    case 4: {
        std::vector<char> cmd = text_arg(in, 260), reply(251, 'x');
        unsigned short elapsed = 0;
        const signed char port = port_arg(in);
        const unsigned short timeout = timeout_arg(in), checksum = in.u8() & 1;
        unsigned short *took = in.flag() ? nullptr : &elapsed;
        const unsigned short r =
            Send_Receive_Cmd(port, cmd.data(), reply.data(), timeout, checksum, took);
        check_code("Send_Receive_Cmd", r);
        // A port not open is refused before the reply is touched.
        if (r != 2 && std::find(reply.begin(), reply.end(), '\0') == reply.end())
            fuzz_fail("Send_Receive_Cmd left a reply without its NUL");
        break;
    }
    case 5: {
        std::vector<char> data = text_arg(in, 1024);
        const int length = static_cast<int>(data.size()) - 1;
        const signed char port = port_arg(in);
        const unsigned short r = Send_Binary(port, data.data(), length);
        if (r != 2 && r != 65535 && r > length)
            fuzz_fail("Send_Binary wrote " + std::to_string(r) + " of " + std::to_string(length));
        break;
    }
    case 6: {
        const unsigned short size = static_cast<unsigned short>(in.u8() * 2);
        std::vector<char> buffer(size + 1u);
        const signed char port = port_arg(in);
        const unsigned short timeout = timeout_arg(in);
        check_code("Receive_Binary", Receive_Binary(port, buffer.data(), timeout, size, nullptr));
        break;
    }
    case 7: {
        std::vector<char> data = text_arg(in, 64);
        const auto length = static_cast<unsigned short>(in.u8());
        std::vector<char> reply(length);
        unsigned short elapsed = 0;
        const signed char port = port_arg(in);
        const auto timeout_ms = static_cast<unsigned short>(in.u8());
        const unsigned short r =
            Send_Receive(port, data.data(), static_cast<unsigned short>(data.size() - 1),
                         reply.data(), length, timeout_ms, &elapsed);
        if (r > length && r != 2 && r != 65535)
            fuzz_fail("Send_Receive received " + std::to_string(r) + " of " +
                      std::to_string(length));
        break;
    }
    case 8:
    case 9:
    case 10:
    case 11: {
        // One read (plain or with checksum), or a line (plain or with checksum).
        const int size = size_arg(in);
        if (fd < 0)
            break;
        sio_set_timer(fd, 0, 0);
        std::vector<char> buffer(static_cast<size_t>(std::max(size, 0)) + 1);
        int64_t elapsed = 0;
        int r = 0;
        switch (which) {
        case 8: r = rmx_read(fd, buffer.data(), size); break;
        case 9: r = rmx_read_cs(fd, buffer.data(), size); break;
        case 10: r = rmx_readt(fd, buffer.data(), size, &elapsed); break;
        default: {
            int64_t *took = in.flag() ? nullptr : &elapsed;
            r = rmx_readt_cs(fd, buffer.data(), size, took);
            break;
        }
        }
        if (r > size)
            fuzz_fail("an rmx read returned " + std::to_string(r) + " for " + std::to_string(size) +
                      " bytes");
        break;
    }
    case 12:
    case 13:
    case 14:
    case 15: {
        // A command, then its reply.
        std::vector<char> cmd = text_arg(in, 200);
        const int size = size_arg(in);
        if (fd < 0)
            break;
        sio_set_timer(fd, 0, 0);
        std::vector<char> buffer(static_cast<size_t>(std::max(size, 0)) + 1);
        int64_t elapsed = 0;
        int r = 0;
        switch (which) {
        case 12: r = rmx_send_read(fd, cmd.data(), buffer.data(), size); break;
        case 13: r = rmx_send_read_cs(fd, cmd.data(), buffer.data(), size); break;
        case 14: r = rmx_send_readt(fd, cmd.data(), buffer.data(), size, &elapsed); break;
        default: r = rmx_send_readt_cs(fd, cmd.data(), buffer.data(), size, &elapsed); break;
        }
        if (r > size)
            fuzz_fail("an rmx exchange returned " + std::to_string(r) + " for " +
                      std::to_string(size) + " bytes");
        break;
    }
    case 16: {
        const char *device = devices[in.u8() & 1];
        const unsigned speed = speed_codes[in.pick(std::size(speed_codes))];
        const unsigned size = (in.u8() & 3) << 4; // CS5 to CS8
        const int parity = in.u8() % 4;
        sio_open(device, speed, size, parity, in.u8() % 3);
        break;
    }
    case 17: {
        const int target = in.flag() ? fd : in.u8();
        switch (in.u8() % 5) {
        case 0: sio_close(target); break;
        case 1: sio_set_noncan(target); break;
        case 4: {
            // Canonical input, seen on the terminal, then raw again: a read
            // in canonical mode would wait for a whole line.
            termios before{};
            const bool terminal = tcgetattr(target, &before) == 0;
            sio_set_canon(target);
            termios after{};
            if (terminal && tcgetattr(target, &after) == 0) {
                bool ours = false;
                for (const slotio::sio_entry *e = slotio::sio_list; e; e = e->next)
                    ours = ours || e->fd == target;
                if (ours ? !(after.c_lflag & ICANON) : after.c_lflag != before.c_lflag)
                    fuzz_fail(ours ? "sio_set_canon left the port without canonical input"
                                   : "sio_set_canon changed a terminal sio_open did not open");
            }
            sio_set_noncan(target);
            break;
        }
        case 2: sio_set_baud(target, speed_codes[in.pick(std::size(speed_codes))]); break;
        default: sio_set_timer(target, 0, 0); break;
        }
        break;
    }
    case 18: {
        std::vector<char> cmd = text_arg(in, 124);
        const bool checksum = in.flag();
        if (fd >= 0)
            (checksum ? rmx_send_cs : rmx_send)(fd, cmd.data());
        break;
    }
    default: {
        // The framing and checksum helpers, on buffers of the size they need.
        std::vector<char> src = text_arg(in, 130);
        const size_t n = std::strcspn(src.data(), "\r\n");
        if (in.flag()) {
            std::vector<char> dst(n + 4);
            _rmx_gum_chksum(dst.data(), src.data());
        } else {
            std::vector<char> dst(n + 2);
            _rmx_gum_cr(dst.data(), src.data());
        }
        _rmx_chksum(src.data());
        break;
    }
    }
    h.after_call();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    slotio::reset_process_state();
    {
        FuzzInput in(data, size);
        Harness h;
        try {
            for (int n = 0; n < max_calls && !in.empty(); ++n)
                call(h, in);
        } catch (const OutOfBudget &) {
            // A call that kept reading: the input ends here.
        }
        slotio::reset_process_state();
    }
    return 0;
}
