// The remote-module ASCII protocol: framing, checksums, and exchanges on a
// real pseudo-terminal.
#include "support/pty_fixture.h"

#include <cstring>

using namespace slotio_test;

namespace {

// Formats each byte as two upper-case hex digits, with single spaces between them, so that failure
// messages show CR, LF and codes above 127 readably; empty input gives an empty string. Taking the
// bytes as unsigned char keeps codes above 127 from sign-extending. The 4-byte buffer holds
// exactly a space, two digits and the NUL.
std::string hex(const std::string &bytes)
{
    std::string out;
    char buf[4];
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%s%02X", out.empty() ? "" : " ", c);
        out += buf;
    }
    return out;
}

// Expects one trace line for each command character, giving its decimal code ('$' 36, '0' 48, 'M'
// 77). The frame should be the command, then the low byte of the character sum as two upper-case
// hex digits, then CR: 36+48+48+77 = 209 = 0xD1, so the result is "$00MD1\r".
TEST(RmxFraming, ChecksumFrameAndItsTraceLines)
{
    char frame[128];
    testing::internal::CaptureStdout();
    _rmx_gum_chksum(frame, "$00M");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "In lib _rmx_gum_chksum q is 36\n"
                       "In lib _rmx_gum_chksum q is 48\n"
                       "In lib _rmx_gum_chksum q is 48\n"
                       "In lib _rmx_gum_chksum q is 77\n");
    // hex takes frame as a std::string, so only the bytes before its NUL are compared.
    EXPECT_EQ(hex(frame), "24 30 30 4D 44 31 0D");
}

// One command, with the frame _rmx_gum_cr should build from it (the command up to its first CR or
// LF, then CR) and the frame _rmx_gum_chksum should build (the same with the two checksum digits
// before the CR).
struct FrameCase {
    const char *command;
    const char *cr_frame;
    const char *checksum_frame;
};

TEST(RmxFraming, CommandsEndAtTheirFirstCrOrLf)
{
    // A CR or LF and anything after it adds nothing to the sum, and an empty command sums to 0,
    // giving "00\r". For the last case 0x23+0x30+0x31+0xC8 = 35+48+49+200 = 332; only its low
    // byte, 4C, is written.
    const FrameCase cases[] = {
        {"$00M", "$00M\r", "$00MD1\r"},
        {"$00M\r", "$00M\r", "$00MD1\r"},
        {"$00M\ngarbage", "$00M\r", "$00MD1\r"},
        {"", "\r", "00\r"},
        {"#01\xc8", "#01\xc8\r",
         "#01\xc8"
         "4C\r"}, // a code above 127 adds as a byte: 0x14C
    };
    for (const FrameCase &c : cases) {
        char frame[128];
        // The returned pointer is compared as a string, so _rmx_gum_cr is expected to give back
        // the terminated frame; streaming hex(command) labels the failing case.
        EXPECT_STREQ(_rmx_gum_cr(frame, c.command), c.cr_frame) << hex(c.command);
        testing::internal::CaptureStdout();
        // The result is copied into a std::string while stdout is still captured, so the trace
        // lines are discarded and never reach the test output.
        const std::string framed = _rmx_gum_chksum(frame, c.command);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(framed, c.checksum_frame) << hex(c.command);
    }
}

// A reply and the result _rmx_chksum should give: 0 when the checksum matches, -1 otherwise.
struct CheckCase {
    const char *reply;
    int result;
};

TEST(RmxFraming, ReplyChecksums)
{
    // The two characters just before the reply's end (CR, LF or NUL) are upper-case hex for the
    // low byte of the sum of everything before them: 0x21+0x30+0x41+0x42 = 212 = 0xD4. A body that
    // leaves fewer than two characters for the checksum fails.
    const CheckCase cases[] = {
        {"\x21\x30\x41\x42\x44\x34\x0d", 0},  // !0ABD4
        {"\x21\x30\x41\x42\x64\x34\x0d", -1}, // lower-case digit
        {"\x21\x30\x41\x42\x44\x35\x0d", -1},
        {"!0ABD4", 0}, // ends at the NUL
        {"!0ABD4\nxx", 0},
        {"00\r", 0}, // an empty reply's checksum
        {"0\r", -1}, // fewer than two characters before the end
        {"\r", -1},
        {"", -1},
    };
    for (const CheckCase &c : cases) {
        testing::internal::CaptureStdout();
        const int result = _rmx_chksum(c.reply);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result) << hex(c.reply);
        // The trace line echoes the whole reply, including any bytes after its end marker.
        EXPECT_EQ(printed, std::string("In lib _rmx_chksum string is ") + c.reply + "\n");
    }
}

// Each test gets /dev/ttyS0 backed by a pseudo-terminal and opened at 115200 baud with 8 data
// bits, parity 0 and stop 0. A fatal failure in SetUp stops the test body from running.
class RmxExchange : public SerialTest {
  protected:
    Pty *pty = nullptr;
    int fd = -1;
    void SetUp() override
    {
        SerialTest::SetUp();
        pty = &attach("/dev/ttyS0");
        fd = sio_open("/dev/ttyS0", B115200, CS8, 0, 0);
        ASSERT_GT(fd, 0);
        sio_set_timer(fd, 0, 2);            // reads give up after 0.2 s without a character
        // The capture lasts the whole test, because the checksum functions print trace lines.
        testing::internal::CaptureStdout(); // the checksum trace lines
    }
    void TearDown() override
    {
        // The capture started in SetUp has to be ended here so that the next test can start its
        // own.
        testing::internal::GetCapturedStdout();
        SerialTest::TearDown();
    }
};

TEST_F(RmxExchange, SendReadWithChecksum)
{
    // The reply is queued before the send, so it is already waiting when the read begins.
    pty->put("!0ABD4\r");
    char reply[32];
    int64_t elapsed = -1;
    // The wire gets the checksummed frame, and the read returns all 7 reply characters, CR
    // included, with elapsed set to a non-negative time.
    EXPECT_EQ(rmx_send_readt_cs(fd, "$00M", reply, 30, &elapsed), 7);
    EXPECT_STREQ(reply, "!0ABD4\r");
    EXPECT_GE(elapsed, 0);
    EXPECT_EQ(pty->taken(), "$00MD1\r");
}

TEST_F(RmxExchange, ChecksumCommandLengthLimit)
{
    // 124 characters plus two checksum digits and CR come to 127 bytes, the longest frame
    // accepted. With 125 characters both calls return -1 and nothing is written, but the
    // read-with-time call still sets elapsed.
    const std::string longest(124, 'A'), too_long(125, 'A');
    char reply[8];
    int64_t elapsed = -1;
    EXPECT_EQ(rmx_send_cs(fd, too_long.c_str()), -1);
    EXPECT_EQ(rmx_send_readt_cs(fd, too_long.c_str(), reply, 4, &elapsed), -1);
    EXPECT_GE(elapsed, 0);
    EXPECT_EQ(pty->taken(), "");
    EXPECT_EQ(rmx_send_cs(fd, longest.c_str()), 0);
    EXPECT_EQ(pty->taken().size(), 127u);
    // Plain rmx_send takes the command with its own CR and accepts the 126-byte line.
    EXPECT_EQ(rmx_send(fd, (too_long + "\r").c_str()), 0); // no limit without checksum
    EXPECT_EQ(pty->taken(), too_long + "\r");
}

TEST_F(RmxExchange, CharacterLoopStopsAtTheBufferSize)
{
    // The reply's CR lies beyond the 5-character limit, so the loop ends on the count alone.
    pty->put("ABCDEFG\r");
    char reply[8];
    std::memset(reply, 'x', sizeof reply);
    int64_t elapsed = -1;
    EXPECT_EQ(rmx_readt(fd, reply, 5, &elapsed), 5);
    // A NUL is written at index 5, just past the count, so the buffer needs at least one byte more
    // than the size passed.
    EXPECT_STREQ(reply, "ABCDE");
}

// Two characters arrive with no CR, and the 0.2 s timer then ends the read. The call returns 0,
// the two characters are stored, and no NUL follows them: the 'x' at index 2 survives.
TEST_F(RmxExchange, TimeOutAfterSomeCharactersLeavesThemUnterminated)
{
    pty->put("AB");
    char reply[8];
    std::memset(reply, 'x', sizeof reply);
    int64_t elapsed = -1;
    EXPECT_EQ(rmx_send_readt(fd, "$00M\r", reply, 7, &elapsed), 0);
    EXPECT_EQ(std::string(reply, 3), "ABx");
    EXPECT_GE(elapsed, 0);
}

// The reply is stored and terminated before its checksum is found wrong; the call returns -1 and
// leaves elapsed at the value it had.
TEST_F(RmxExchange, WrongReplyChecksumLeavesTheElapsedTime)
{
    pty->put("!0ABD5\r");
    char reply[16];
    int64_t elapsed = 12345;
    EXPECT_EQ(rmx_readt_cs(fd, reply, 15, &elapsed), -1);
    EXPECT_EQ(elapsed, 12345);
    EXPECT_STREQ(reply, "!0ABD5\r");
}

TEST_F(RmxExchange, OneReadTakesWhatHasArrived)
{
    pty->put("!01");
    char reply[16];
    // The pause lets the queued bytes reach the port, so a single read returns everything that has
    // arrived rather than waiting for a CR.
    usleep(20000);
    EXPECT_EQ(rmx_send_read(fd, "$01M\r", reply, 15), 3);
    EXPECT_STREQ(reply, "!01");
    // Nothing is queued, so the timer ends the read: the result is 0 and reply is an empty string.
    EXPECT_EQ(rmx_read(fd, reply, 15), 0); // time-out
    EXPECT_STREQ(reply, "");
    pty->put("!01ABD4\r");
    usleep(20000);
    EXPECT_EQ(rmx_read_cs(fd, reply, 15), -1); // 0x21+0x30+0x31+0x41+0x42 is 0xE5
    pty->put("!0ABD4\r");
    usleep(20000);
    EXPECT_EQ(rmx_send_read_cs(fd, "$00M", reply, 15), 7);
    // The exchange before this consumed the whole reply, so this read times out and -1 comes back.
    EXPECT_EQ(rmx_read_cs(fd, reply, 15), -1); // nothing came: no checksum to check
}

// On descriptor -1 every send and read returns -1.
TEST_F(RmxExchange, ClosedDescriptorFails)
{
    char reply[8];
    int64_t elapsed = -1;
    EXPECT_EQ(rmx_send(-1, "x"), -1);
    EXPECT_EQ(rmx_read(-1, reply, 7), -1);
    EXPECT_EQ(rmx_readt(-1, reply, 7, &elapsed), -1);
}

} // namespace
