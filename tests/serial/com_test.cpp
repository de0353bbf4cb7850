// The COM port API: port numbers and devices, line settings, result codes,
// command and raw exchanges on real pseudo-terminals.
#include "serial/msw.h"
#include "serial/sio.h"
#include "support/pty_fixture.h"

#include <climits>
#include <cstring>

using namespace slotio_test;

namespace {

// Fixture for the COM port tests; it adds only a helper that keeps checksum output off the test
// log.
class Com : public SerialTest {
  protected:
    // Output of the checksum routines goes to standard output; keep it apart.
    template <typename F> auto quietly(F f)
    {
        // Standard output is captured only while f runs and the captured text is thrown away, so
        // callers get back just f's result.
        testing::internal::CaptureStdout();
        auto r = f();
        testing::internal::GetCapturedStdout();
        return r;
    }
};

struct PortCase {
    signed char port;
    const char *device;
};

TEST_F(Com, PortNumbersMapToDevices)
{
    // Ports 1 and 37 open /dev/ttySA0 and /dev/ttySA1; ports 2 to 36 open /dev/ttyS(port-2), so 12
    // gives ttyS10 and 36 gives ttyS34.
    const PortCase cases[] = {{1, "/dev/ttySA0"},  {2, "/dev/ttyS0"},   {3, "/dev/ttyS1"},
                              {12, "/dev/ttyS10"}, {36, "/dev/ttyS34"}, {37, "/dev/ttySA1"}};
    for (const PortCase &c : cases) {
        attach(c.device);
        // Clearing the record first lets the next check expect exactly one open per port.
        sim().clear();
        EXPECT_EQ(Open_Com(c.port, 9600, 8, 0, 0), 0) << int(c.port);
        ASSERT_EQ(sim().opens.size(), 1u);
        EXPECT_EQ(sim().opens[0].path, c.device);
        // Port p keeps its descriptor in _fd[p-1]; Close_Com puts that slot back to zero.
        EXPECT_GT(slotio::_fd[c.port - 1], 0);
        EXPECT_EQ(Close_Com(c.port), 0);
        EXPECT_EQ(slotio::_fd[c.port - 1], 0);
    }
}

struct OpenCase {
    signed char port;
    unsigned rate;
    signed char bits, parity, stop;
    unsigned short result;
};

TEST_F(Com, OpenChecksItsArgumentsInOrder)
{
    attach("/dev/ttyS0");
    // The results show the order of checks: a bad port gives 2 whatever else is wrong, then a bad
    // rate gives 3 before bad bits (300 with 9 bits), then data bits, parity and stop give 1; port
    // 3 has no device attached and gives 2.
    const OpenCase cases[] = {
        {0, 9600, 8, 0, 0, 2},   {38, 9600, 8, 0, 0, 2}, {-1, 9600, 8, 0, 0, 2},
        {2, 300, 9, 3, 1, 3},    {2, 9600, 9, 3, 1, 1},  {2, 9600, 4, 0, 0, 1},
        {2, 9600, 8, 3, 0, 1},   {2, 9600, 8, -1, 0, 1}, {2, 9600, 8, 0, 1, 1},
        {2, 115201, 8, 0, 0, 3}, {3, 9600, 8, 0, 0, 2}, // ttyS1: no such device
    };
    for (const OpenCase &c : cases)
        EXPECT_EQ(Open_Com(c.port, c.rate, c.bits, c.parity, c.stop), c.result)
            << int(c.port) << " " << c.rate << " " << int(c.bits) << " " << int(c.parity) << " "
            << int(c.stop);
    // Every case failed, so port 2's slot must still be empty.
    EXPECT_EQ(slotio::_fd[1], 0);
}

TEST_F(Com, RatesAndDataBits)
{
    Pty &pty = attach("/dev/ttyS0");
    const std::pair<unsigned, speed_t> rates[] = {
        {1200, B1200},   {2400, B2400},   {4800, B4800},   {9600, B9600},
        {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};
    for (auto [bps, code] : rates) {
        // Stop argument 2 must set two stop bits (CSTOPB), while the previous test rejects 1.
        ASSERT_EQ(Open_Com(2, bps, 7, 0, 2), 0);
        const termios t = pty.settings();
        EXPECT_EQ(cfgetospeed(&t), code) << bps;
        EXPECT_TRUE(t.c_cflag & CSTOPB);
        // The settings the library keeps for itself must also carry the 7-bit size, not only the
        // terminal.
        EXPECT_EQ(slotio::sio_list->settings->c_cflag & CSIZE, static_cast<tcflag_t>(CS7));
        EXPECT_EQ(Close_Com(2), 0);
    }
}

TEST_F(Com, CallsOnAPortThatIsNotOpenAreRefused)
{
    char reply[251];
    unsigned short elapsed = 0;
    // In range but never opened: refused, never descriptor 0 (standard input).
    for (signed char port : {2, 38, 50}) {
        // Every call on an unopened port returns 2 instead of using the empty slot's descriptor 0.
        EXPECT_EQ(Close_Com(port), 2);
        EXPECT_EQ(Send_Cmd(port, "$00M", 0), 2);
        EXPECT_EQ(Receive_Cmd(port, reply, 1, 0), 2);
        EXPECT_EQ(Send_Receive_Cmd(port, "$00M", reply, 1, 0, &elapsed), 2);
        EXPECT_EQ(Send_Binary(port, "x", 1), 2);
        EXPECT_EQ(Receive_Binary(port, reply, 1, 4, nullptr), 2);
        EXPECT_EQ(Send_Receive(port, "x", 1, reply, 4, 5, &elapsed), 2);
    }
    for (signed char port : {0, 51, -5, SCHAR_MIN})
        EXPECT_EQ(Close_Com(port), 2);
    attach("/dev/ttyS0");
    ASSERT_EQ(Open_Com(2, 9600, 8, 0, 0), 0);
    EXPECT_EQ(Close_Com(2), 0);
    // The first close cleared the slot, so a second close is refused.
    EXPECT_EQ(Close_Com(2), 2); // closed now
}

class OpenPort : public Com {
  protected:
    Pty *pty = nullptr;
    void SetUp() override
    {
        Com::SetUp();
        pty = &attach("/dev/ttySA0");
        // Every OpenPort test starts with port 1 (/dev/ttySA0) open at 115200 baud, 8 data bits.
        ASSERT_EQ(Open_Com(1, 115200, 8, 0, 0), 0);
    }
};

TEST_F(OpenPort, SendCmdFramesTheCommand)
{
    EXPECT_EQ(Send_Cmd(1, "$01M", 0), 0);
    EXPECT_EQ(pty->taken(), "$01M\r");
    // With the checksum flag the command is cut at its first CR, so "tail" is never sent, and the
    // checksum goes before the closing CR.
    EXPECT_EQ(quietly([] { return Send_Cmd(1, "$00M\rtail", 1); }), 0);
    EXPECT_EQ(pty->taken(), "$00MD1\r");
    const std::string too_long(251, 'A'), long_for_checksum(200, 'A');
    EXPECT_EQ(Send_Cmd(1, too_long.c_str(), 0), 1);
    // 250 characters are accepted, but 200 plus a checksum returns 65535 and writes nothing.
    EXPECT_EQ(quietly([&] { return Send_Cmd(1, long_for_checksum.c_str(), 1); }), 65535);
    EXPECT_EQ(pty->taken(), "");
    EXPECT_EQ(Send_Cmd(1, std::string(250, 'B').c_str(), 0), 0);
    EXPECT_EQ(pty->taken(), std::string(250, 'B') + "\r");
}

TEST_F(OpenPort, SendReceiveCmdStripsTheCr)
{
    pty->answer("!0ABD4\r");
    char reply[251];
    unsigned short elapsed = 0;
    EXPECT_EQ(quietly([&] { return Send_Receive_Cmd(1, "$00M", reply, 10, 1, &elapsed); }), 0);
    EXPECT_STREQ(reply, "!0ABD4");
    // Waits until the far end has read the command, so heard holds all of it.
    pty->wait();
    EXPECT_EQ(pty->heard, "$00MD1\r");
    pty->send_when_timer_is(9, "!01\r");
    EXPECT_EQ(Receive_Cmd(1, reply, 9, 0), 0);
    EXPECT_STREQ(reply, "!01\r"); // Receive_Cmd keeps it
}

TEST_F(OpenPort, TimeOutsAndWhatTheReplyHoldsThen)
{
    char reply[251];
    std::memset(reply, 'x', sizeof reply);
    unsigned short elapsed = 0;
    // The reply was filled with 'x', so an empty string shows a timeout still leaves the reply
    // terminated.
    EXPECT_EQ(Send_Receive_Cmd(1, "$00M", reply, 1, 0, &elapsed), 15);
    EXPECT_STREQ(reply, "");
    // The far end answers from another thread: the time-outs below leave it
    // ample time even on a loaded machine.
    pty->answer("!0A"); // cut short
    std::memset(reply, 'x', sizeof reply);
    EXPECT_EQ(Send_Receive_Cmd(1, "$00M", reply, 8, 0, &elapsed), 15);
    EXPECT_STREQ(reply, "!0A");
    std::memset(reply, 'x', sizeof reply);
    // A command of 251 characters is refused with 1, yet the reply still comes back empty.
    EXPECT_EQ(Send_Receive_Cmd(1, std::string(251, 'A').c_str(), reply, 1, 0, &elapsed), 1);
    EXPECT_STREQ(reply, "");
    pty->send_when_timer_is(6, "!0");
    std::memset(reply, 'x', sizeof reply);
    EXPECT_EQ(quietly([&] { return Receive_Cmd(1, reply, 6, 1); }), 15);
    EXPECT_STREQ(reply, "!0");
}

TEST_F(OpenPort, TimeOutIsTheLowByteOfTheArgument)
{
    char reply[251];
    unsigned short elapsed = 0;
    pty->answer("!\r");
    // 266 is 256 + 10, so VTIME becomes 10; VMIN 0 lets a read return with no bytes once the timer
    // runs out.
    EXPECT_EQ(Send_Receive_Cmd(1, "$00M", reply, 266, 0, &elapsed), 0);
    EXPECT_EQ(pty->settings().c_cc[VTIME], 10);
    EXPECT_EQ(pty->settings().c_cc[VMIN], 0);
}

TEST_F(OpenPort, ChecksumMismatchStoresTheTimeTaken)
{
    pty->answer("!0ABD5\r");
    char reply[251];
    // 65535 is a marker: a value between it and 0 shows the mismatch path wrote the elapsed time.
    unsigned short elapsed = 65535;
    sim().request_time_us = 7; // every read and write takes 7 virtual microseconds
    EXPECT_EQ(quietly([&] { return Send_Receive_Cmd(1, "$00M", reply, 10, 1, &elapsed); }), 1);
    EXPECT_STREQ(reply, "!0ABD5");
    EXPECT_GT(elapsed, 0);
    EXPECT_LT(elapsed, 65535);
}

TEST_F(OpenPort, BinaryExchanges)
{
    // A zero byte and 0xff sit inside the data, so a send that stopped at NUL or treated bytes as
    // signed would show up.
    const char data[] = {'\x01', '\x00', '\xff', 'z'};
    EXPECT_EQ(Send_Binary(1, data, 4), 4);
    EXPECT_EQ(pty->taken(), std::string(data, 4));
    EXPECT_EQ(Send_Binary(1, data, -1), 65535);

    pty->send_when_timer_is(5, std::string("\x10\x00\x20", 3));
    char buffer[9];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(Receive_Binary(1, buffer, 5, 8, nullptr), 0);
    // Three bytes arrived and the fourth is zero, so Receive_Binary terminates what it read inside
    // the buffer.
    EXPECT_EQ(std::string(buffer, 4), std::string("\x10\x00\x20\x00", 4));
    EXPECT_EQ(Receive_Binary(1, buffer, 1, 8, nullptr), 15);
}

TEST_F(OpenPort, SendReceiveCollectsUntilFullOrTimeOut)
{
    char reply[8];
    unsigned short elapsed = 999;
    // With room for 0 bytes the call only sends "ab" and returns 0 received.
    EXPECT_EQ(Send_Receive(1, "ab", 2, reply, 0, 50, &elapsed), 0);
    EXPECT_EQ(pty->taken(), "ab");
    pty->answer("0123456789", "q");
    // Ten bytes answer, but the count stops at the buffer size of 8.
    EXPECT_EQ(Send_Receive(1, "q", 1, reply, 8, 50000, &elapsed), 8);
    EXPECT_EQ(std::string(reply, 8), "01234567");
    // The two bytes left were discarded with the timer's flush: nothing comes,
    // and the virtual clock runs out the 3 ms.
    pty->wait();
    EXPECT_EQ(Send_Receive(1, "q", 1, reply, 8, 3, &elapsed), 0);
    // The wait ends on the first read past 3 ms, so at least 4 ms have passed.
    EXPECT_GE(elapsed, 4);
    EXPECT_EQ(pty->settings().c_cc[VTIME], 0);
}

TEST_F(OpenPort, EveryTimeOutEndsOnASilentLine)
{
    // Each read takes a virtual millisecond; the line never answers.
    sim().request_time_us = 1000;
    char reply[4];
    for (unsigned short timeout : {0, 1, 32767, 65534, 65535}) {
        const int64_t before = sim().clock.now_us();
        unsigned short elapsed = 0;
        EXPECT_EQ(Send_Receive(1, "q", 1, reply, 4, timeout, &elapsed), 0) << timeout;
        const int64_t took_ms = (sim().clock.now_us() - before) / 1000;
        // It ends on the first read past the time-out; the caller sees the
        // elapsed milliseconds' low 16 bits.
        EXPECT_GT(took_ms, timeout) << timeout;
        EXPECT_LE(took_ms, timeout + 3) << timeout;
        // At a time-out of 65535 the call takes about 65536 ms, so the caller sees elapsed 0.
        EXPECT_EQ(elapsed, static_cast<unsigned short>(took_ms & 0xffff)) << timeout;
    }
}

} // namespace
