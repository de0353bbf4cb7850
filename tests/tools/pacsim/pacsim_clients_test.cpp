// pacsim and its clients: what each open slot device may do, as many open
// devices as a program likes, a client that never reads its replies, a
// pacsim that stops answering, and a pacsim out of descriptors.
#include "support/files.h"
#include "support/proc_status.h"
#include "support/process.h"
#include "support/raw_client.h"
#include "support/served_pacsim.h"
#include "support/temp_dir.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>

using namespace slotio_test;

namespace {

const std::string slot_client = std::string(TEST_BIN_DIR) + "/slot_client";
const std::string slot_client_mram = std::string(TEST_BIN_DIR) + "/slot_client_mram";
const std::string slot_tally = std::string(TOOLS_BIN_DIR) + "/slot_tally";

// The trace lines of the file, each without its "pid N: ".
std::vector<std::string> trace_lines(const std::string &path)
{
    std::vector<std::string> lines;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.starts_with("pid ") ? line.substr(line.find(": ") + 2) : line);
    return lines;
}

TEST(SlotDescriptors, EachTakesOnlyTheRequestsItsOpenFlagsAllow)
{
    TempDir dir;
    const std::string trace = dir.path() + "/trace.txt";
    {
        ServedPacsim served(examples("geode.toml"), {"--trace", trace});
        RawClient reader(served.socket()), writer(served.socket());
        ASSERT_EQ(reader.open(1, O_RDONLY), 0);
        ASSERT_EQ(writer.open(1, O_WRONLY | O_NONBLOCK), 0);
        uint32_t value = 0;
        EXPECT_EQ(reader.write(1, 0, 5), EBADF);
        EXPECT_EQ(reader.write(1, 0, 5, SLOT_WRITE_REG16), EBADF);
        EXPECT_EQ(reader.read(1, 0, value), 0);
        EXPECT_EQ(value, 0x1fu);
        EXPECT_EQ(writer.read(1, 0, value), EBADF);
        EXPECT_EQ(writer.write(1, 0, 5), 0);
        EXPECT_EQ(writer.close(1), 0);
        EXPECT_EQ(writer.write(1, 0, 6), EBADF); // through the handle just closed
        EXPECT_EQ(writer.close(1), EBADF);
    }
    const std::vector<std::string> expected = {
        "open /dev/slot1 O_RDONLY -> ok",
        "open /dev/slot1 O_WRONLY|O_NONBLOCK -> ok",
        "slot 1 SLOT_WRITE_REG reg=0 value=0x5 -> failed (Bad file descriptor): opened "
        "O_RDONLY, no write access",
        "slot 1 SLOT_WRITE_REG16 reg=0 value=0x5 -> failed (Bad file descriptor): opened "
        "O_RDONLY, no write access",
        "slot 1 SLOT_READ_REG reg=0 -> value=0x1f",
        "slot 1 SLOT_READ_REG reg=0 -> failed (Bad file descriptor): opened "
        "O_WRONLY|O_NONBLOCK, no read access",
        "slot 1 SLOT_WRITE_REG reg=0 value=0x5 -> ok",
        "close /dev/slot1",
        "slot 1 SLOT_WRITE_REG reg=0 value=0x6 -> failed (Bad file descriptor): not open",
        "close /dev/slot1 -> failed (Bad file descriptor): not open",
    };
    EXPECT_EQ(trace_lines(trace), expected);
}

TEST(SlotDescriptors, TraceShowsTheFlagsEachLibraryFlavourOpensWith)
{
    TempDir dir;
    const std::pair<std::string, std::string> cases[] = {
        {slot_client, "O_RDWR"},
        {slot_client_mram, "O_RDWR|O_NONBLOCK"},
    };
    for (const auto &[program, flags] : cases) {
        const std::string trace = dir.path() + "/trace.txt";
        const Outcome o =
            under_pacsim(examples("geode.toml"), {program, "openall"}, {"--trace", trace});
        EXPECT_EQ(o.out, "Open_SlotAll 0\n") << o.err;
        std::vector<std::string> expected;
        for (int slot = 0; slot <= 8; ++slot)
            expected.push_back("open /dev/slot" + std::to_string(slot) + " " + flags + " -> ok");
        for (int slot = 0; slot <= 8; ++slot)
            expected.push_back("close /dev/slot" + std::to_string(slot));
        EXPECT_EQ(trace_lines(trace), expected) << program;
    }
}

TEST(SlotDescriptors, ARequestTheSlotDriverDoesNotKnowIsRefusedUnread)
{
    // I2C_FUNCS on a slot descriptor: its one unsigned long sits at the end
    // of readable memory, and nothing of it is read, written or sent.
    const std::string board_client = std::string(TEST_BIN_DIR) + "/board_client";
    const Outcome o = under_pacsim(examples("geode.toml"), {board_client, "foreign", "1"});
    EXPECT_EQ(o.out, "foreign: Inappropriate ioctl for device, argument untouched\n");
    EXPECT_EQ(o.status, 0) << o.err;
}

TEST(SlotDescriptors, AProgramOpensASlotAsOftenAsItLikes)
{
    // Open_Slot of a slot that is open already opens it again.
    const Outcome o = under_pacsim(examples("geode.toml"), {slot_client, "reopen", "300"});
    EXPECT_EQ(o.out, "300 opens, register 35 reads 7\n") << o.err;
    EXPECT_EQ(o.status, 0);
}

TEST(SlotDescriptors, AClientHoldsAsManyAsItsProcessMayHaveDescriptors)
{
    constexpr int limit = 100;
    ServedPacsim served(examples("geode.toml"));
    const pid_t child = ::fork();
    if (child == 0) {
        // The limit first: pacsim reads it when it takes the connection.
        const rlimit descriptors{limit, limit};
        if (::setrlimit(RLIMIT_NOFILE, &descriptors) != 0)
            ::_exit(100);
        RawClient client(served.socket());
        if (!client.connected())
            ::_exit(100);
        for (int i = 0; i < limit; ++i)
            if (client.open(9) != 0)
                ::_exit(101);
        ::_exit(client.open(9) == EMFILE ? 0 : 102);
    }
    EXPECT_EQ(wait_child(child, 30000), 0);
}

TEST(SlotClients, AControlCommandIsWhatTheMessageCarriedAndNoMore)
{
    // A command sent without its NUL ends where the message ends: nothing of
    // an earlier, longer message may be read as part of it.
    ServedPacsim served(examples("geode.toml"));
    RawClient client(served.socket());
    ASSERT_TRUE(client.connected());
    auto control = [&](const std::string &text) {
        pacsim::wire::Message m{};
        m.op = pacsim::wire::op_control;
        std::memcpy(m.text, text.data(), std::min(text.size(), sizeof m.text));
        const size_t size = pacsim::wire::header_size + std::min(text.size(), sizeof m.text);
        EXPECT_EQ(::send(client.fd(), &m, size, MSG_NOSIGNAL), static_cast<ssize_t>(size));
        pacsim::wire::Message answer{};
        EXPECT_GE(::recv(client.fd(), &answer, sizeof answer, 0),
                  static_cast<ssize_t>(pacsim::wire::header_size));
        return answer.error;
    };
    EXPECT_NE(control(std::string(sizeof(pacsim::wire::Message::text), 'x')), 0);
    EXPECT_EQ(control("show"), 0);
}

TEST(SlotClients, OneThatNeverReadsItsRepliesIsDroppedAndHoldsUpNobody)
{
    TempDir dir;
    const std::string trace = dir.path() + "/trace.txt";
    ServedPacsim served(examples("geode.toml"), {"--trace", trace});
    RawClient good(served.socket()), flooder(served.socket());
    ASSERT_EQ(good.open(9), 0);
    ASSERT_EQ(flooder.open(9), 0);
    EXPECT_TRUE(flood_until_dropped(flooder));
    uint32_t value = 0;
    EXPECT_EQ(good.read(9, 35, value), 0);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(served.run({slot_tally}).out, "8");
    const std::vector<std::string> lines = trace_lines(trace);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "disconnected: its replies are not read (send buffer full)"),
              1);
}

TEST(SlotClients, AProgramSaysOnceThatPacsimStoppedAnswering)
{
    ServedPacsim served(examples("geode.toml"));
    // The program stops pacsim itself, makes two requests and lets it go on.
    Running program = served.start({slot_client, "stall", std::to_string(served.pid())});
    const Outcome o = finish_program(program, 30000);
    EXPECT_EQ(o.out, "before 7, during 0, after 0, open again 2\n");
    EXPECT_EQ(o.err, "slotio: pacsim stopped answering (no reply within 10 s); slot devices "
                     "fail from now on\n");
    EXPECT_EQ(served.run({slot_tally}).out, "8"); // pacsim itself goes on
}

// The first line a started program prints, waiting at most `timeout_ms`.
std::string first_line(const Running &program, int timeout_ms)
{
    std::string line;
    pollfd p{program.out, POLLIN, 0};
    char c = 0;
    while (!line.ends_with('\n') && ::poll(&p, 1, timeout_ms) > 0 &&
           ::read(program.out, &c, 1) == 1)
        line += c;
    return line;
}

TEST(SlotClients, DevicesOpenedBeforePacsimRestartedStayClosed)
{
    const std::string scenario = examples("geode.toml");
    ServedPacsim served(scenario);
    Running program = served.start({slot_client, "restart"});
    ASSERT_EQ(first_line(program, 10000), "open\n");
    served.stop();
    Running again = start_program({PACSIM_BIN, "serve", "--socket", served.socket(), scenario});
    EXPECT_TRUE(wait_until([&] { return ::access(served.socket().c_str(), F_OK) == 0; }, 5000));
    ::kill(program.pid, SIGUSR1);
    // Slot 2 may get the name slot 1 had: what was opened before never
    // reaches it.
    EXPECT_EQ(first_line(program, 30000),
              "slot 1 reads 0, slot 2 opens 0, slot 1 reads 0, slot 2 reads 4\n");
    ::kill(again.pid, SIGTERM);
    finish_program(again, 10000);
    ::kill(program.pid, SIGUSR1);
    const Outcome o = finish_program(program, 30000);
    EXPECT_EQ(o.out, "slot 2 reads 0\n");
    // Told once, and truly: what was opened in a pacsim that is gone stays
    // closed, what is opened anew works.
    EXPECT_EQ(o.err,
              "slotio: pacsim closed the connection; the devices opened so far fail from now on\n");
}

// Connects without waiting; -1 when pacsim's connection queue is full.
int connect_without_waiting(const std::string &path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(SlotClients, PacsimOutOfDescriptorsRestsAndRecoversWhenClientsLeave)
{
    constexpr int limit = 64;
    TempDir dir;
    const std::string trace = dir.path() + "/trace.txt";
    ServedPacsim served(examples("geode.toml"), {"--trace", trace},
                        {.descriptor_limit = limit, .env = {}});
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 80; ++i) {
        idle.push_back(std::make_unique<RawClient>(served.socket()));
        ASSERT_TRUE(idle.back()->connected()) << i;
    }
    const std::string out_of_descriptors =
        "pacsim: no descriptor for a new client (Too many open files): it waits until a client "
        "leaves";
    auto told = [&] {
        const std::vector<std::string> lines = trace_lines(trace);
        return std::count(lines.begin(), lines.end(), out_of_descriptors);
    };
    ASSERT_TRUE(wait_until([&] { return told() > 0; }, 5000)) << open_descriptors(served.pid());
    // Waiting for a descriptor, pacsim sleeps; one that spins never does.
    int asleep = 0;
    EXPECT_TRUE(wait_until(
        [&] {
            asleep = run_state(served.pid()) == 'S' ? asleep + 1 : 0;
            return asleep >= 20;
        },
        5000, 5));

    // With its connection queue full too, a program ends and says why.
    std::vector<int> queued;
    for (int fd; queued.size() < 1000 && (fd = connect_without_waiting(served.socket())) >= 0;)
        queued.push_back(fd);
    Running program = served.start({slot_client, "open"});
    const Outcome o = finish_program(program, 30000);
    EXPECT_EQ(o.out, "open 2\n");
    EXPECT_EQ(o.err, "slotio: pacsim stopped answering (no room for a connection within 10 s); "
                     "slot devices fail from now on\n");

    EXPECT_EQ(told(), 1); // once, however long it waits

    for (int fd : queued)
        ::close(fd);
    idle.clear();
    RawClient later(served.socket());
    ASSERT_EQ(later.open(9), 0);
    uint32_t value = 0;
    EXPECT_EQ(later.read(9, 35, value), 0);
    EXPECT_EQ(value, 7u);
}

} // namespace
