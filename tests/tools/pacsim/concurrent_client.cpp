// Uses one controller from several flows at once, as a program may on the
// controller, and checks every answer it gets (scenarios/concurrency.toml):
//
//   fork N A B       the parent runs A N times while a forked child runs B N
//                    times on the descriptors it inherited; the child then
//                    closes its copies and ends, and the parent runs A and B
//                    once more on its own
//   signal N A B     A N times, while a fast interval timer's SIGALRM
//                    handler runs B once at every tick
//   threads N A...   one thread for each A, N times each
//
// A and B are "slot1" to "slot4" (a module's ID byte), "backplane" (the slot
// count register), "i2c" (an EEPROM byte), "spi" (16 bytes of an MRAM) and
// "com" (a remote module's name). Prints one line per flow; exits 0 when
// every answer was right.
#include "slotio.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The ID bytes of the modules in slots 1 to 4; all differ from each other
// and from the backplane's register, so an answer meant for another request
// never passes.
constexpr unsigned char module_ids[5] = {0, 0x1f, 0x04, 0x03, 0x18};
constexpr int backplane = 9, slot_count_reg = 101, slot_count_value = 0x6F;
constexpr int spi_block = 16;

EepromHandle eeprom;
int spi_fd = -1;

unsigned char eeprom_byte(int address) { return static_cast<unsigned char>(address * 7 + 3); }
unsigned char spi_byte(int address) { return static_cast<unsigned char>(address * 13 + 5); }

using Step = bool (*)(int round);

bool slot_step(int slot, int) { return inb(slot, 0) == module_ids[slot]; }
bool slot1(int round) { return slot_step(1, round); }
bool slot2(int round) { return slot_step(2, round); }
bool slot3(int round) { return slot_step(3, round); }
bool slot4(int round) { return slot_step(4, round); }
bool backplane_step(int) { return inb(backplane, slot_count_reg) == slot_count_value; }

bool i2c_step(int round)
{
    const int address = round % 64;
    return eeprom_read_byte(&eeprom, static_cast<uint16_t>(address)) == eeprom_byte(address);
}

bool spi_step(int round)
{
    const int address = (round % 16) * spi_block;
    unsigned char data[spi_block] = {};
    if (mram_spinor_read(spi_fd, address, data, spi_block) != spi_block)
        return false;
    for (int i = 0; i < spi_block; ++i)
        if (data[i] != spi_byte(address + i))
            return false;
    return true;
}

bool com_step(int)
{
    char reply[251] = {};
    unsigned short elapsed_us = 0;
    return Send_Receive_Cmd(1, "$00M", reply, 10, 0, &elapsed_us) == 0 &&
           std::strcmp(reply, "!004017") == 0;
}

struct Named {
    const char *name;
    Step step;
};
constexpr Named steps[] = {{"slot1", slot1},         {"slot2", slot2}, {"slot3", slot3},
                           {"slot4", slot4},         {"backplane", backplane_step},
                           {"i2c", i2c_step},        {"spi", spi_step},
                           {"com", com_step}};

Step step_of(const char *name)
{
    for (const Named &n : steps)
        if (std::strcmp(n.name, name) == 0)
            return n.step;
    std::fprintf(stderr, "concurrent_client: no step %s\n", name);
    std::exit(2);
}

// Runs `step` n times: the number of wrong answers.
int run(Step step, int n)
{
    int wrong = 0;
    for (int i = 0; i < n; ++i)
        wrong += step(i) ? 0 : 1;
    return wrong;
}

bool report(const char *flow, const char *name, int wrong, int n)
{
    if (wrong == 0)
        std::printf("%s %s: %d right\n", flow, name, n);
    else
        std::printf("%s %s: %d of %d wrong\n", flow, name, wrong, n);
    std::fflush(stdout);
    return wrong == 0;
}

// Opens everything the steps use and puts the patterns they read in place.
bool set_up()
{
    for (int slot = 1; slot <= 4; ++slot)
        if (Open_Slot(slot) != 0)
            return false;
    if (Open_Slot(backplane) != 0)
        return false;
    if (eeprom_open("/dev/i2c-0", 0x50, 2, 5, &eeprom) != 0)
        return false;
    eeprom_disable_wp();
    for (int a = 0; a < 64; ++a)
        if (eeprom_write_byte(&eeprom, static_cast<uint16_t>(a), eeprom_byte(a)) != 0)
            return false;
    const char *root = std::getenv("PACSIM_ROOT");
    spi_fd = ::open((std::string(root ? root : "") + "/dev/spidev0.0").c_str(), O_RDWR);
    unsigned char pattern[16 * spi_block];
    for (int a = 0; a < static_cast<int>(sizeof pattern); ++a)
        pattern[a] = spi_byte(a);
    if (spi_fd < 0 ||
        mram_spinor_write(spi_fd, 0, pattern, sizeof pattern) != 4 + static_cast<int>(sizeof pattern))
        return false;
    return Open_Com(1, 115200, 8, 0, 0) == 0;
}

void close_all()
{
    for (int slot = 1; slot <= 4; ++slot)
        Close_Slot(slot);
    Close_Slot(backplane);
    eeprom_close(&eeprom);
    ::close(spi_fd);
    Close_Com(1);
}

int fork_mode(int n, const char *a, const char *b)
{
    const pid_t child = ::fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        const int wrong = run(step_of(b), n);
        close_all();
        std::_Exit(report("child", b, wrong, n) ? 0 : 1);
    }
    bool ok = report("parent", a, run(step_of(a), n), n);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // The child closed its copies: the parent's stay open.
    ok = report("parent after the child closed", a, run(step_of(a), 1), 1) && ok;
    ok = report("parent after the child closed", b, run(step_of(b), 1), 1) && ok;
    return ok ? 0 : 1;
}

Step handler_step = nullptr;
volatile sig_atomic_t handler_runs = 0, handler_wrong = 0;

void on_alarm(int)
{
    const int saved = errno;
    handler_runs = handler_runs + 1;
    if (!handler_step(handler_runs))
        handler_wrong = handler_wrong + 1;
    errno = saved;
}

int signal_mode(int n, const char *a, const char *b)
{
    handler_step = step_of(b);
    struct sigaction sa {};
    sa.sa_handler = on_alarm;
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGALRM, &sa, nullptr);
    const itimerval fast{{0, 200}, {0, 200}};
    ::setitimer(ITIMER_REAL, &fast, nullptr);
    const int wrong = run(step_of(a), n);
    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    bool ok = report("main", a, wrong, n);
    if (handler_runs == 0) {
        std::printf("handler %s: never ran\n", b);
        return 1;
    }
    if (handler_wrong == 0)
        std::printf("handler %s: right every time\n", b);
    else
        std::printf("handler %s: %d of %d wrong\n", b, static_cast<int>(handler_wrong),
                    static_cast<int>(handler_runs));
    return ok && handler_wrong == 0 ? 0 : 1;
}

struct Flow {
    const char *name;
    int n;
    int wrong = 0;
};

void *thread_main(void *p)
{
    auto *f = static_cast<Flow *>(p);
    f->wrong = run(step_of(f->name), f->n);
    return nullptr;
}

int threads_mode(int n, char **names, int count)
{
    std::vector<Flow> flows;
    for (int i = 0; i < count; ++i)
        flows.push_back({names[i], n});
    std::vector<pthread_t> threads(flows.size());
    for (size_t i = 0; i < flows.size(); ++i)
        if (::pthread_create(&threads[i], nullptr, thread_main, &flows[i]) != 0)
            return 1;
    bool ok = true;
    for (size_t i = 0; i < flows.size(); ++i) {
        ::pthread_join(threads[i], nullptr);
        ok = report("thread", flows[i].name, flows[i].wrong, n) && ok;
    }
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: concurrent_client fork|signal|threads N A [B...]\n");
        return 2;
    }
    const std::string mode = argv[1];
    const int n = std::atoi(argv[2]);
    if (!set_up()) {
        std::printf("set-up failed\n");
        return 1;
    }
    if (mode == "fork" && argc == 5)
        return fork_mode(n, argv[3], argv[4]);
    if (mode == "signal" && argc == 5)
        return signal_mode(n, argv[3], argv[4]);
    if (mode == "threads")
        return threads_mode(n, argv + 3, argc - 3);
    std::fprintf(stderr, "concurrent_client: cannot run %s\n", mode.c_str());
    return 2;
}
