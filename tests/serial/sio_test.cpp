// The serial port layer on real pseudo-terminals: the settings made, kept
// and restored, as the terminal reports them.
#include "serial/sio.h"
#include "support/pty_fixture.h"

#include <cstring>
#include <fcntl.h>

using namespace slotio_test;
using slotio::sio_list;

namespace {

// Counts the open-port elements by following next from sio_list; an empty list gives 0.
size_t list_length()
{
    size_t n = 0;
    for (auto *e = sio_list; e; e = e->next)
        ++n;
    return n;
}

class Sio : public SerialTest {};

// The open is recorded with O_RDWR | O_NOCTTY. The port gets both speeds, 8 data bits, no parity,
// one stop bit and no hardware flow control, with the receiver on and modem lines ignored. Input
// and output are raw, and reads block for one byte (VMIN 1, VTIME 0). VEOF is 4, VINTR and VSTOP
// are cleared, and one list element names the device.
TEST_F(Sio, OpenMakesTheTerminalRaw)
{
    Pty &pty = attach("/dev/ttyS0");
    const int fd = sio_open("/dev/ttyS0", B115200, CS8, 0, 0);
    ASSERT_GT(fd, 0);
    EXPECT_EQ(sim().opens.back().flags, O_RDWR | O_NOCTTY);
    const termios t = pty.settings();
    EXPECT_EQ(cfgetospeed(&t), B115200);
    EXPECT_EQ(cfgetispeed(&t), B115200);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IXON | IXOFF), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_EQ(t.c_cc[VEOF], 4);
    EXPECT_EQ(t.c_cc[VINTR], 0);
    EXPECT_EQ(t.c_cc[VSTOP], 0);
    ASSERT_EQ(list_length(), 1u);
    EXPECT_STREQ(sio_list->device, "/dev/ttyS0");
}

// One sio_open call's cflags, parity and stop arguments, with the parity and stop flags the port
// has before it and the line flags expected after it.
struct LineCase {
    tcflag_t before_set; // flags the port had
    unsigned cflags;
    int parity;
    int stop;
    tcflag_t expect_set; // among PARENB, PARODD, CSTOPB, CSIZE
};

TEST_F(Sio, ParityAndStopBits)
{
    // Parity 0 clears both parity flags, 1 sets only PARODD and 2 sets only PARENB. Stop 2 sets
    // CSTOPB and 0 clears it. The before_set values show that old flags are cleared, for example
    // PARENB | PARODD before the first case and neither after it.
    const LineCase cases[] = {
        {PARENB | PARODD, CS7, 0, 0, CS7},
        {0, CS8, 1, 0, CS8 | PARODD},               // odd flag only: no parity generated
        {PARODD, CS8, 2, 0, CS8 | PARENB | PARODD}, // enable flag only: odd parity
        {0, CS5, 2, 2, CS5 | PARENB | CSTOPB},
        {CSTOPB, CS6, 0, 0, CS6},
    };
    Pty &pty = attach("/dev/ttyS1");
    for (const LineCase &c : cases) {
        termios t = pty.settings();
        // The three flags are cleared before before_set is applied, so each case starts from its
        // own known state whatever the previous case left.
        t.c_cflag &= ~(PARENB | PARODD | CSTOPB);
        t.c_cflag |= c.before_set;
        tcsetattr(pty.slave, TCSANOW, &t);
        const int fd = sio_open("/dev/ttyS1", B9600, c.cflags, c.parity, c.stop);
        ASSERT_GT(fd, 0);
        // A pseudo-terminal keeps CS8 and no parity generation whatever it is
        // told; it keeps the odd flag and the stop bits, so those are read back
        // from the terminal and the rest from what the port layer applied.
        constexpr tcflag_t line = PARENB | PARODD | CSTOPB | CSIZE;
        ASSERT_NE(sio_list, nullptr);
        // Each case closes its port, so the element for this open is the only one and sits at the
        // head of the list.
        EXPECT_EQ(sio_list->settings->c_cflag & line, c.expect_set) << c.parity << " " << c.stop;
        EXPECT_EQ(pty.settings().c_cflag & (PARODD | CSTOPB), c.expect_set & (PARODD | CSTOPB))
            << c.parity << " " << c.stop;
        EXPECT_EQ(sio_close(fd), 0);
    }
}

// The speed, echo, canonical mode and VMIN are changed before opening, and closing must bring back
// exactly those values, empty the list and close the descriptor.
TEST_F(Sio, CloseRestoresTheSettingsThePortHad)
{
    Pty &pty = attach("/dev/ttyS2");
    termios before = pty.settings();
    cfsetospeed(&before, B2400);
    cfsetispeed(&before, B2400);
    before.c_lflag |= ECHO | ICANON;
    before.c_cc[VMIN] = 7;
    tcsetattr(pty.slave, TCSANOW, &before);
    // The settings are read back so that before holds what the terminal actually kept, not what
    // was asked for.
    before = pty.settings();

    const int fd = sio_open("/dev/ttyS2", B115200, CS8, 0, 0);
    ASSERT_GT(fd, 0);
    const termios during = pty.settings();
    EXPECT_NE(std::memcmp(&before, &during, sizeof(termios)), 0);
    EXPECT_EQ(sio_close(fd), 0);
    const termios after = pty.settings();
    EXPECT_EQ(cfgetospeed(&after), B2400);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cc[VMIN], 7);
    EXPECT_EQ(sio_list, nullptr);
    // fcntl F_GETFD returns -1 only because the descriptor is no longer open.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1); // closed
}

TEST_F(Sio, SamePathOpenedTwiceIsOneElement)
{
    attach("/dev/ttyS0");
    const int first = sio_open("/dev/ttyS0", B9600, CS8, 0, 0);
    std::string same_path = "/dev/ttyS0"; // another string with the same text
    // The path is passed as a different pointer with the same text. The expected result is the
    // first descriptor, one list element and no second open call, so elements are matched by path
    // text.
    const int second = sio_open(same_path.c_str(), B19200, CS7, 0, 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(list_length(), 1u);
    EXPECT_EQ(sim().opens.size(), 1u);
}

TEST_F(Sio, RejectedParityOrStopLeavesNothingBehind)
{
    Pty &pty = attach("/dev/ttyS3");
    const termios before = pty.settings();
    // Parity 3 and -1 are rejected, and so are stop 1 and stop 3; only stop 0 and 2 are accepted
    // in these tests.
    for (auto [parity, stop] :
         {std::pair{3, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, 3}}) {
        // A rejected open returns 0, adds no element and leaves the terminal settings as they
        // were.
        EXPECT_EQ(sio_open("/dev/ttyS3", B9600, CS8, parity, stop), 0);
        EXPECT_EQ(sio_list, nullptr);
        EXPECT_EQ(pty.settings().c_lflag, before.c_lflag); // settings put back
    }
}

TEST_F(Sio, MissingDeviceOpensNothing)
{
    // A missing device and a null path both return 0, the same failure value as a rejected
    // setting.
    EXPECT_EQ(sio_open("/dev/ttyS30", B9600, CS8, 0, 0), 0);
    EXPECT_EQ(sio_open(nullptr, B9600, CS8, 0, 0), 0);
    EXPECT_EQ(sio_list, nullptr);
}

TEST_F(Sio, SettersChangeTheTerminal)
{
    Pty &pty = attach("/dev/ttyS0");
    const int fd = sio_open("/dev/ttyS0", B9600, CS8, 0, 0);
    // Canonical mode sets ICANON and ICRNL, and non-canonical mode clears them both.
    sio_set_canon(fd);
    EXPECT_TRUE(pty.settings().c_lflag & ICANON);
    EXPECT_TRUE(pty.settings().c_iflag & ICRNL);
    sio_set_noncan(fd);
    EXPECT_FALSE(pty.settings().c_lflag & ICANON);
    EXPECT_FALSE(pty.settings().c_iflag & ICRNL);
    // The second argument goes to VMIN and the third to VTIME, in tenths of a second.
    sio_set_timer(fd, 0, 5);
    EXPECT_EQ(pty.settings().c_cc[VMIN], 0);
    EXPECT_EQ(pty.settings().c_cc[VTIME], 5);
}

TEST_F(Sio, ReadTimerEndsAReadWithNothing)
{
    attach("/dev/ttyS0");
    const int fd = sio_open("/dev/ttyS0", B9600, CS8, 0, 0);
    sio_set_timer(fd, 0, 2); // two tenths of a second
    char c;
    // With VMIN 0 and VTIME 2, a read with nothing waiting returns 0 after about 0.2 s instead of
    // blocking.
    EXPECT_EQ(::read(fd, &c, 1), 0);
}

TEST_F(Sio, SetBaudSendsOneCarriageReturn)
{
    Pty &pty = attach("/dev/ttyS0");
    const int fd = sio_open("/dev/ttyS0", B9600, CS8, 0, 0);
    // After the speed change, exactly one CR is sent and the new output speed is in place; the
    // call returns 0.
    EXPECT_EQ(sio_set_baud(fd, B57600), 0);
    EXPECT_EQ(pty.taken(), "\r");
    const termios t = pty.settings();
    EXPECT_EQ(cfgetospeed(&t), B57600);
}

// The pseudo-terminal's slave descriptor was never opened through sio_open. Close and set_baud
// return -1, the void setters change nothing, the list stays empty, and the descriptor stays open.
TEST_F(Sio, DescriptorsNotOpenedHereAreRefused)
{
    Pty &pty = attach("/dev/ttyS0");
    const termios before = pty.settings();
    EXPECT_EQ(sio_close(pty.slave), -1);
    EXPECT_EQ(sio_set_baud(pty.slave, B9600), -1);
    sio_set_timer(pty.slave, 3, 3);
    sio_set_canon(pty.slave);
    sio_set_noncan(pty.slave);
    EXPECT_EQ(sio_list, nullptr);
    const termios after = pty.settings();
    EXPECT_EQ(std::memcmp(&before, &after, sizeof(termios)), 0);
    EXPECT_NE(fcntl(pty.slave, F_GETFD), -1); // still open
}

TEST_F(Sio, ListTrimsHeadMiddleAndTail)
{
    // Each pass builds the list 10, 20, 30 and removes the head, the middle element or the tail,
    // in turn. The others must stay in creation order, so _sio_follow adds new elements at the
    // tail, and the rest are then trimmed to empty the list again.
    for (int victim : {10, 20, 30}) {
        for (int fd : {10, 20, 30})
            ASSERT_NE(slotio::_sio_follow(fd), nullptr);
        EXPECT_EQ(slotio::_sio_trim(victim), 0);
        std::vector<int> left;
        for (auto *e = sio_list; e; e = e->next)
            left.push_back(e->fd);
        std::vector<int> expected = {10, 20, 30};
        std::erase(expected, victim);
        EXPECT_EQ(left, expected) << victim;
        for (int fd : expected)
            slotio::_sio_trim(fd);
        EXPECT_EQ(sio_list, nullptr);
    }
    // _sio_trim returns -1 for an empty list and for a descriptor that has no element.
    EXPECT_EQ(slotio::_sio_trim(10), -1); // empty list
    slotio::_sio_follow(10);
    EXPECT_EQ(slotio::_sio_trim(11), -1); // no such element
    EXPECT_EQ(list_length(), 1u);
    // _sio_follow on a descriptor already listed returns its element and adds none.
    EXPECT_EQ(slotio::_sio_follow(10), sio_list); // found, not created again
    EXPECT_EQ(slotio::_sio_trim(10), 0);
    EXPECT_EQ(sio_list, nullptr);
}

} // namespace
