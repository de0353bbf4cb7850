// Board 5's serial number read by a whole program under pacsim: the 1-Wire
// chip sees the line on the program's own waits, so a read holds however
// busy the machine is; the chip's scenario keys and `pacsim show`.
#include "support/files.h"
#include "support/process.h"
#include "support/scenario_file.h"
#include "support/served_pacsim.h"

#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace slotio_test;

namespace {

// This is the serial_client program built next to the tests; served.run starts it under the served
// pacsim.
const std::string serial_client = std::string(TEST_BIN_DIR) + "/serial_client";

// A scenario of the R3600 board without the PCI device (platform 5), or
// with it (platform 3), and what it adds to [board].
std::string r3600(const std::string &more, bool pci_device = false)
{
    // The extra keys come last with no table header before them, so they land inside [board]. The
    // pci line is what makes the scenario the board with the PCI device.
    return "[board]\ncpuinfo = \"" + examples("cpuinfo/r3600.txt") + "\"\n" +
           (pci_device ? "pci = [\"01:00.0 0780: 17f3:e159 (rev 01)\"]\n" : "") + more;
}

std::string repeated(const std::string &line, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += line;
    return out;
}

// One busy loop per processor for the life of the object.
class BusyMachine {
  public:
    BusyMachine()
    {
        // sysconf returns -1 on failure, and both that and 0 fall back to a single busy child.
        const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
        for (long i = 0; i < (cpus > 0 ? cpus : 1); ++i) {
            // A failed fork (negative pid) is skipped, so there can be fewer children than
            // processors. A child never leaves its loop, so it never reaches push_back.
            const pid_t pid = fork();
            if (pid == 0) {
                alarm(120); // never outlives a stuck test
                // volatile keeps the compiler from dropping the loop, which has no other effect.
                volatile unsigned long spins = 0;
                for (;;)
                    spins = spins + 1;
            }
            if (pid > 0)
                pids_.push_back(pid);
        }
    }
    // Each child is killed and then reaped with waitpid, so none is left behind as a zombie.
    ~BusyMachine()
    {
        for (pid_t pid : pids_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // Copying is deleted so that two objects never kill and reap the same pids.
    BusyMachine(const BusyMachine &) = delete;
    BusyMachine &operator=(const BusyMachine &) = delete;

  private:
    std::vector<pid_t> pids_;
};

TEST(SerialNumber, ReadsTheChipEveryTimeOnABusyMachine)
{
    const ScenarioFile file(r3600("serial_family = 0x89\n"
                                  "serial_number = [0x10, 0x32, 0x54, 0x76, 0x98, 0xBA]\n"));
    ServedPacsim served(file.path());
    const Outcome shown = served.pacsim({"show"});
    // The CRC-8 of 89 10 32 54 76 98 BA, worked out by pacsim.
    const std::string::size_type at = shown.out.find("serial number (DS2502): ");
    ASSERT_NE(at, std::string::npos) << shown.out << shown.err;
    // The label "serial number (DS2502): " is 24 characters long. Eight bytes written as two hex
    // digits with spaces between take 8*3-1 = 23 characters. Only the first 20 characters, the
    // seven bytes set by the keys, are compared here; the CRC byte comes from pacsim's own output.
    const std::string rom = shown.out.substr(at + 24, 23);
    EXPECT_EQ(rom.substr(0, 20), "89 10 32 54 76 98 BA");

    // The busy children live until the test ends, so all 20 reads below run while every processor
    // is loaded.
    BusyMachine busy;
    const Outcome o = served.run({serial_client, "20"});
    EXPECT_EQ(o.status, 0) << o.err;
    // Every one of the 20 lines must show result 0 followed by exactly the ROM that show reported,
    // CRC included.
    EXPECT_EQ(o.out, repeated("0 " + rom + "\n", 20));
}

TEST(SerialNumber, FaultsOfTheLine)
{
    struct Case {
        std::string keys;
        std::string line; // what serial_client prints
        std::string shown;
    };
    // With no serial keys the ROM is 02 1C B8 01 00 00 00 A2. A wrong CRC or a missing presence
    // pulse gives -1 with the buffer overwritten by AA. A line stuck low gives -1 and leaves the
    // client's 5A fill untouched. The all-zero ROM is shown without a fault note but still reads
    // as -1.
    const Case cases[] = {
        {"", "0 02 1C B8 01 00 00 00 A2\n", "serial number (DS2502): 02 1C B8 01 00 00 00 A2\n"},
        {"serial_crc = 0xA3\n", "-1 AA AA AA AA AA AA AA AA\n",
         "serial number (DS2502): 02 1C B8 01 00 00 00 A3 (CRC wrong)\n"},
        {"serial_fault = \"no_presence\"\n", "-1 AA AA AA AA AA AA AA AA\n",
         "serial number (DS2502): 02 1C B8 01 00 00 00 A2 (no presence pulse)\n"},
        {"serial_fault = \"stuck_low\"\n", "-1 5A 5A 5A 5A 5A 5A 5A 5A\n",
         "serial number (DS2502): 02 1C B8 01 00 00 00 A2 (line stuck low)\n"},
        {"serial_family = 0\nserial_number = [0, 0, 0, 0, 0, 0]\n", "-1 AA AA AA AA AA AA AA AA\n",
         "serial number (DS2502): 00 00 00 00 00 00 00 00\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        const ScenarioFile file(r3600(c.keys));
        ServedPacsim served(file.path());
        const Outcome shown = served.pacsim({"show"});
        EXPECT_NE(shown.out.find(c.shown), std::string::npos) << shown.out << shown.err;
        const Outcome o = served.run({serial_client, "2"});
        EXPECT_EQ(o.status, 0) << o.err;
        // The client reads twice and must print the same line both times, so a fault holds on
        // every read, not only the first.
        EXPECT_EQ(o.out, c.line + c.line);
    }
}

TEST(SerialNumber, ScenarioKeysThatCannotTakeEffectAreRefused)
{
    const std::string elsewhere =
        "only the R3600 board without the PCI device (platform 5) reads its serial number "
        "from a 1-Wire chip";
    struct Case {
        std::string toml;
        std::string message; // "" when the scenario is taken
    };
    // The serial keys are refused when the PCI device is present. Byte values must be 0 to 255,
    // and serial_number must hold exactly six of them. The last row, with the extremes 0 and 255
    // and an explicit serial_crc, is accepted.
    const Case cases[] = {
        {r3600("serial_family = 1\n", true), "board.serial_family: " + elsewhere},
        {r3600("serial_fault = \"none\"\n", true), "board.serial_fault: " + elsewhere},
        {r3600("serial_family = 256\n"), "board.serial_family: value 256 outside 0 to 255"},
        {r3600("serial_crc = -1\n"), "board.serial_crc: value -1 outside 0 to 255"},
        {r3600("serial_number = [1, 2, 3, 4, 5]\n"),
         "board.serial_number: expected a list of six bytes"},
        {r3600("serial_number = [1, 2, 3, 4, 5, 6, 7]\n"),
         "board.serial_number: expected a list of six bytes"},
        {r3600("serial_number = [1, 2, 3, 4, 5, 256]\n"),
         "board.serial_number: value 256 outside 0 to 255"},
        {r3600("serial_fault = \"open\"\n"),
         "board.serial_fault: expected \"none\", \"no_presence\" or \"stuck_low\""},
        {r3600("serial_family = 255\nserial_number = [0, 255, 0, 255, 0, 255]\nserial_crc = 0\n"),
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.toml);
        const ScenarioFile file(c.toml);
        // pacsim run with /bin/true loads the scenario under a program that does nothing. A
        // refusal exits with status 2 and writes the reason to stderr.
        const Outcome o = run_program({PACSIM_BIN, "run", file.path(), "--", "/bin/true"});
        EXPECT_EQ(o.status, c.message.empty() ? 0 : 2);
        if (c.message.empty())
            EXPECT_EQ(o.err, "");
        else
            EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    }
}

} // namespace
