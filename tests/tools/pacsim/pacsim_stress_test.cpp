// pacsim under load: many client processes at once, one of them flooding
// without reading its replies, others dying in the middle of a request.
// Every well-behaved client gets every answer right, and pacsim holds as
// many descriptors and as much memory after the load as before.
#include "support/files.h"
#include "support/proc_status.h"
#include "support/process.h"
#include "support/raw_client.h"
#include "support/served_pacsim.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>

using namespace slotio_test;

namespace {

const std::string slot_client = std::string(TEST_BIN_DIR) + "/slot_client";

constexpr int well_behaved = 12; // programs on the library, checking every answer
constexpr int rounds = 300;      // of each: open, read, close a module slot, read the slot count
constexpr int dying = 60;        // raw clients that die with a request unanswered
constexpr int round_limit_ms = 120000;

// A forked child: gets a reply to its open, then leaves without the reply
// to what follows, in one of three ways.
[[noreturn]] void die_mid_request(const std::string &socket, int way)
{
    RawClient client(socket);
    if (client.open(9) != 0)
        ::_exit(1);
    switch (way % 3) {
    case 0: client.send_read(9, 35); break;
    case 1:
        for (int i = 0; i < 20; ++i)
            client.send_read(9, 35);
        break;
    default: ::send(client.fd(), "\x04\0\0\0\x09", 5, MSG_NOSIGNAL); // half a header
    }
    ::kill(::getpid(), SIGKILL);
    ::_exit(1);
}

[[noreturn]] void flood(const std::string &socket)
{
    RawClient client(socket);
    ::_exit(client.open(9) == 0 && flood_until_dropped(client) ? 0 : 1);
}

void load(const ServedPacsim &served)
{
    std::vector<Running> programs;
    for (int k = 0; k < well_behaved; ++k)
        programs.push_back(
            served.start({slot_client, "rounds", std::to_string(rounds), std::to_string(k)}));
    const pid_t flooder = ::fork();
    if (flooder == 0)
        flood(served.socket());
    std::vector<pid_t> dead;
    for (int i = 0; i < dying; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0)
            die_mid_request(served.socket(), i);
        dead.push_back(pid);
    }
    for (Running &p : programs) {
        const Outcome o = finish_program(p, round_limit_ms);
        EXPECT_EQ(o.out, std::to_string(rounds) + " rounds ok\n") << o.err;
        EXPECT_EQ(o.status, 0);
    }
    EXPECT_EQ(wait_child(flooder, round_limit_ms), 0) << "the flooder was not dropped";
    for (pid_t pid : dead)
        EXPECT_EQ(wait_child(pid, round_limit_ms), 128 + SIGKILL);
}

TEST(PacsimUnderLoad, AnswersEveryWellBehavedClientAndKeepsNothingOfTheOthers)
{
    // Freed memory goes back to the allocator at once under AddressSanitizer
    // too, so that resident memory shows what pacsim holds.
    const char *asan = std::getenv("ASAN_OPTIONS");
    const std::string asan_options = std::string("ASAN_OPTIONS=") +
                                     (asan && *asan ? std::string(asan) + ":" : "") +
                                     "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
    ServedPacsim served(examples("geode.toml"), {}, {.descriptor_limit = 0, .env = {asan_options}});
    const pid_t pacsim = served.pid();
    // The connection that found pacsim ready may still be open in pacsim
    // for a moment. pacsim takes connections one by one and drops a closed
    // one before it reads anything that came after, so once this client
    // has its answer the count is what pacsim keeps plus this client.
    int descriptors = 0;
    {
        RawClient client(served.socket());
        ASSERT_EQ(client.open(9), 0);
        descriptors = open_descriptors(pacsim) - 1;
    }
    ASSERT_GT(descriptors, 0);
    auto descriptors_back = [&] {
        return wait_until([&] { return open_descriptors(pacsim) == descriptors; }, 10000);
    };

    load(served); // the first load grows what pacsim keeps for any load
    ASSERT_TRUE(descriptors_back())
        << open_descriptors(pacsim) << " open, " << descriptors << " before";
    const long resident = status_kib(pacsim, "VmRSS");
    for (int i = 0; i < 2; ++i) {
        load(served);
        ASSERT_TRUE(descriptors_back())
            << open_descriptors(pacsim) << " open, " << descriptors << " before";
    }
    // Two loads hand out 7,200 slot devices to 146 clients: a leak of 40
    // bytes a device, or of 2 kB a client, is more than this.
    EXPECT_LE(status_kib(pacsim, "VmRSS") - resident, 256)
        << "VmRSS " << resident << " kB after the first load";
}

} // namespace
