// Board identification through the real shell pipelines on simulated
// /proc/cpuinfo texts, the identification cache, and the slot count.
#include "slot/platform.h"
#include "support/replaced_ops.h"
#include "support/sim_fixture.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <pthread.h>
#include <thread>
#include <unistd.h>

using namespace slotio_test;

namespace {

// The probes are compared with sim().commands character for character; each greps /proc/cpuinfo
// for a name and prints one whitespace-separated field.
const std::string r3600_probe =
    "cat /proc/cpuinfo | grep R3600 | head -1 | awk -F\" \" '{printf $5}'";
const std::string e38_probe =
    "cat /proc/cpuinfo | grep E38 | head -1 | awk -F\" \" '{printf $7}' | cut -c1-3";
const std::string geode_probe = "cat /proc/cpuinfo | grep Geode | awk -F\" \" '{printf $4}'";
const std::string z520_probe =
    "cat /proc/cpuinfo | grep Z520 | head -1 | awk -F\" \" '{printf $7}'";
// Its output is discarded, so only grep's exit status counts; pci_with_e159 and pci_without are
// lspci -n lines that make it succeed or fail.
const std::string pci_probe = "lspci -n | grep e159 >> /dev/null 2>&1";

const std::vector<std::string> pci_with_e159 = {"00:00.0 0600: 17f3:6025 (rev 01)",
                                                "01:00.0 0780: 17f3:e159 (rev 01)"};
const std::vector<std::string> pci_without = {"00:00.0 0600: 17f3:6025 (rev 01)"};

// commands is the expected probe sequence: identification stops at the first probe that matches,
// and an r3600 match adds the PCI probe to choose between platforms 3 and 5.
struct BoardCase {
    const char *cpu;
    std::vector<std::string> pci;
    int platform;
    std::vector<std::string> commands;
};

class Platform : public SimTest {
  protected:
    // Puts the cpuinfo text and lspci -n lines into the simulated board, then starts the
    // simulation with them.
    void board(const std::string &cpu_text, const std::vector<std::string> &pci = {})
    {
        controller.board.cpuinfo = cpu_text;
        controller.board.pci = pci;
        start();
    }
};

TEST_F(Platform, IdentifiesEachBoardWithTheProbesInOrder)
{
    const BoardCase cases[] = {
        {"r3600", pci_with_e159, 3, {r3600_probe, pci_probe}},
        {"r3600", pci_without, 5, {r3600_probe, pci_probe}},
        {"e38", {}, 4, {r3600_probe, e38_probe}},
        {"geode", {}, 1, {r3600_probe, e38_probe, geode_probe}},
        {"z520", {}, 2, {r3600_probe, e38_probe, geode_probe, z520_probe}},
    };
    for (const BoardCase &c : cases) {
        SCOPED_TRACE(std::string(c.cpu) + " platform " + std::to_string(c.platform));
        // Resetting the fixture between cases clears the identification cached by the previous
        // case; otherwise the command list checked below would be empty.
        TearDown();
        SetUp();
        board(cpuinfo(c.cpu), c.pci);
        EXPECT_EQ(GetPlatform(), c.platform);
        EXPECT_EQ(sim().commands, c.commands);
        // Cached: the second call runs no command.
        sim().clear();
        EXPECT_EQ(GetPlatform(), c.platform);
        EXPECT_TRUE(sim().commands.empty());
    }
}

TEST_F(Platform, PciProbeOutputGoesToTheNullDeviceNotToAFile)
{
    board(cpuinfo("r3600"), pci_with_e159);
    ASSERT_EQ(GetPlatform(), 3);
    // Checks both the simulated root and the real file system, so a redirect that created a
    // regular file instead of using the null device would be seen.
    EXPECT_FALSE(std::filesystem::exists(sim().root().path() + "/dev/NULL"));
    EXPECT_FALSE(std::filesystem::exists("/dev/NULL"));
}

TEST_F(Platform, E38FieldLongerThanThreeCharactersStillMatches)
{
    // The probe takes field 7, here "E3845-rev-B", and cut keeps its first three characters,
    // "E38", so extra text after the field does not prevent the match.
    board("processor\t: 0\nmodel name\t: Intel(R) Atom(TM) CPU E3845-rev-B extra text\n");
    EXPECT_EQ(GetPlatform(), 4);
}

TEST_F(Platform, UnknownCpuIsNotCachedAndIsProbedAgain)
{
    // None of the four probes matches, so each call runs all four, returns 100 and leaves
    // Platform_val at -1: an unknown board is never cached.
    board("processor\t: 0\nmodel name\t: Pentium(R) Dual-Core CPU E5300 @ 2.60GHz\n");
    EXPECT_EQ(GetPlatform(), 100);
    EXPECT_EQ(sim().commands.size(), 4u);
    sim().clear();
    EXPECT_EQ(GetPlatform(), 100);
    EXPECT_EQ(sim().commands.size(), 4u);
    EXPECT_EQ(slotio::Platform_val, -1);
}

TEST_F(Platform, EmptyCpuinfoMatchesNothing)
{
    board("");
    EXPECT_EQ(GetPlatform(), 100);
}

TEST_F(Platform, ProbeThatCannotStartReportsAndReturnsZeroUncached)
{
    // With popen failing, GetPlatform prints "popen() error!", stops after the first probe and
    // returns 0 without caching, so the next call with popen working identifies the board as 1.
    board(cpuinfo("geode"));
    sim().commands_fail = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(GetPlatform(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "popen() error!\n");
    EXPECT_EQ(sim().commands.size(), 1u); // stops at the first probe
    sim().commands_fail = false;
    EXPECT_EQ(GetPlatform(), 1);
}

// A probe whose output comes late, after a signal whose handler was set up
// without SA_RESTART has interrupted the library's read of the pipe: the
// program's own timer signal on a busy machine.
struct LatePipe {
    // One writer thread at a time; pclose joins it, so each popen must be matched by a pclose
    // before the next.
    static inline std::thread writer;
    static void on_signal(int) {}

    // Runs the real command to completion, then returns the read end of a new pipe whose writer
    // waits 100 ms, sends SIGUSR1 to the calling thread and writes the output 20 ms later, so a
    // read blocked on the pipe is interrupted before any data arrives.
    static FILE *popen(const char *command, const char *mode)
    {
        FILE *inner = ReplacedOps::inner().popen(command, mode);
        if (!inner)
            return nullptr;
        std::string out;
        for (int c; (c = std::fgetc(inner)) != EOF;)
            out += static_cast<char>(c);
        ReplacedOps::inner().pclose(inner);
        int fds[2];
        if (::pipe(fds) != 0)
            return nullptr;
        // The thread that calls popen is the one that will read, so the signal targets the read
        // that is blocked.
        const pthread_t reader = pthread_self();
        writer = std::thread([out, fd = fds[1], reader] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            pthread_kill(reader, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            (void)!::write(fd, out.data(), out.size());
            ::close(fd);
        });
        return fdopen(fds[0], "r");
    }
    // The read end is closed before the join, so a probe that stopped reading early leaves the
    // writer with no reader; with SIGPIPE ignored its write fails instead of ending the process.
    // Every call reports exit status 0.
    static int pclose(FILE *stream)
    {
        std::fclose(stream);
        writer.join();
        return 0;
    }
};

TEST_F(Platform, ASignalDuringAProbeDoesNotChangeTheBoard)
{
    // Platform 5 is expected: despite the interrupted reads, the r3600 field must still be read in
    // full and the PCI grep must still fail.
    board(cpuinfo("r3600"), pci_without);
    struct sigaction plain {
    }, before{};
    plain.sa_handler = LatePipe::on_signal; // no SA_RESTART
    sigemptyset(&plain.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &plain, &before), 0);
    // A probe that stops reading early leaves the writer a pipe with no reader.
    const auto pipe_before = std::signal(SIGPIPE, SIG_IGN);
    {
        // The replacement holds only inside the braces, so popen and pclose are back before the
        // signal dispositions are restored.
        ReplacedOps late([](slotio::os::Ops &ops) {
            ops.popen = LatePipe::popen;
            ops.pclose = LatePipe::pclose;
        });
        EXPECT_EQ(GetPlatform(), 5);
    }
    sigaction(SIGUSR1, &before, nullptr);
    std::signal(SIGPIPE, pipe_before);
}

struct SlotCountCase {
    const char *cpu;
    std::vector<std::string> pci;
    uint32_t reg;
    uint32_t raw;
    int slots;
};

TEST_F(Platform, SlotCountMapsTheBackplaneRegisterPerPlatform)
{
    // Worked mapping: on register 35, 0 gives 0, 1 gives 1, 4 gives 4 and any other value listed
    // gives 8; on register 101 the value is shifted right by 4, so 0x6f gives 6 and 4 slots, 0x4a
    // gives 4 and 2, 0x0f gives 0 and 0, and 0x50, 0x7a and 0x406 give 5, 7 and 0x40, each 8.
    const SlotCountCase cases[] = {
        // Platforms 1 and 2: register 35, whole value.
        {"geode", {}, 35, 0, 0},
        {"geode", {}, 35, 1, 1},
        {"geode", {}, 35, 2, 8},
        {"geode", {}, 35, 4, 4},
        {"geode", {}, 35, 7, 8},
        {"geode", {}, 35, 0x100, 8},
        {"z520", {}, 35, 4, 4},
        {"z520", {}, 35, 1, 1},
        // Platforms 3 and 4: register 101, bits 4 and up.
        {"r3600", pci_with_e159, 101, 0x6f, 4},
        {"r3600", pci_with_e159, 101, 0x4a, 2},
        {"r3600", pci_with_e159, 101, 0x0f, 0},
        {"r3600", pci_with_e159, 101, 0x50, 8},
        {"r3600", pci_with_e159, 101, 0x40, 2},
        {"e38", {}, 101, 0x7a, 8},
        {"e38", {}, 101, 0x60, 4},
        {"e38", {}, 101, 0x406, 8}, // raw >> 4 is 0x40: not one of the known codes
    };
    for (const SlotCountCase &c : cases) {
        SCOPED_TRACE(std::string(c.cpu) + " raw " + std::to_string(c.raw));
        TearDown();
        SetUp();
        // The register is seeded before board() starts the simulation, and slot 9 is opened before
        // the trace is cleared, so the single traced request is GetSlotCount's read.
        controller.device(9).set(c.reg, c.raw);
        board(cpuinfo(c.cpu), c.pci);
        ASSERT_EQ(Open_Slot(9), 0);
        sim().clear();
        EXPECT_EQ(GetSlotCount(), c.slots);
        ASSERT_EQ(sim().trace.size(), 1u);
        EXPECT_EQ(sim().trace[0].slot, 9);
        EXPECT_EQ(sim().trace[0].code, SLOT_READ_REG);
        EXPECT_EQ(sim().trace[0].sent[6], c.reg);
    }
}

TEST_F(Platform, SlotCountWithAFailedReadCountsAsZero)
{
    controller.device(9).set(35, 7);
    board(cpuinfo("geode"));
    // Slot 9 is never opened, so the read fails and its value counts as 0 slots.
    EXPECT_EQ(GetSlotCount(), 0); // slot 9 not open
}

TEST_F(Platform, SlotCountOnABoardWithoutTheRegisterPrintsTheMessage)
{
    board(cpuinfo("r3600"), pci_without);
    ASSERT_EQ(Open_Slot(9), 0);
    sim().clear();
    testing::internal::CaptureStdout();
    // Platform 5 has no such register: it returns 0, prints the message and sends no request even
    // with slot 9 open.
    EXPECT_EQ(GetSlotCount(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "API GetSlotCount() not support currently Norvik\n");
    EXPECT_TRUE(sim().trace.empty());
}

TEST_F(Platform, VersionText) { EXPECT_STREQ(GetSDKversion(), "0.8.12"); }

TEST_F(Platform, VersionIsTheProjectVersion)
{
    EXPECT_STREQ(GetSDKversion(), SLOTIO_PROJECT_VERSION);
}

} // namespace
