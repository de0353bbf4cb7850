// The analog module's library side.
//
// (a) Block acquisition on the kernel-driver flavour against the bare ioctl()
//     calls it has to make. Slot 1's descriptor is /dev/null, which refuses
//     every slot request at once (ENOTTY), so every sample times out: the
//     selection (one write to register 1, three to register 0, the settling
//     pause and a 1 us sleep), then per sample two writes to register 0 and
//     twenty status reads. The bare loop makes exactly those calls.
// (b) The array conversions in values per second.
// (c) Slot requests per EEPROM word read and written and per sample, counted
//     through a seam table that answers at once (DO low while a word is read,
//     the chip ready at the first poll of a write, a result ready at the
//     first status read).
#include "os/os.h"
#include "ratio_reporter.h"
#include "slot/request.h"
#include "slotio.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int slot = 1;
constexpr unsigned samples = 4096;
int null_fd = -1;

// ---- (a) block acquisition against bare ioctl() ----

void BM_AD_POLLING(benchmark::State &state)
{
    std::vector<int> buffer(samples);
    for (auto _ : state) {
        benchmark::DoNotOptimize(I4031_AD_POLLING(slot, 3, 1, samples, buffer.data()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * samples);
}
BENCHMARK(BM_AD_POLLING);

void bare_write(uint32_t reg, uint32_t value)
{
    SlotRequest req{};
    req.reg = reg;
    req.value = value;
    benchmark::DoNotOptimize(::ioctl(null_fd, SLOT_WRITE_REG, &req));
}

void BM_bare_ioctls(benchmark::State &state)
{
    std::vector<int> buffer(samples);
    for (auto _ : state) {
        bare_write(1, 0x0b);
        volatile int spin = 0;
        for (int i = 0; i < 500; ++i)
            spin = i;
        (void)spin;
        bare_write(0, 0x00);
        bare_write(0, 0x80);
        bare_write(0, 0x00);
        ::usleep(1);
        for (unsigned n = 0; n < samples; ++n) {
            bare_write(0, 0x80);
            bare_write(0, 0x00);
            int raw = 0;
            for (int poll = 0; poll < 20; ++poll) {
                SlotRequest req{};
                req.reg = 3;
                if (::ioctl(null_fd, SLOT_READ_REG, &req) == 0 && (req.value & 0x80)) {
                    raw = 1;
                    break;
                }
            }
            buffer[n] = raw;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * samples);
}
BENCHMARK(BM_bare_ioctls);

// ---- (b) array conversions ----

std::vector<int> counts()
{
    std::vector<int> in(samples);
    for (unsigned i = 0; i < samples; ++i)
        in[i] = static_cast<int>(i * 7919u % 16384u) - 8192;
    return in;
}

void BM_ARRAY_HEX_TO_FLOAT_cal(benchmark::State &state)
{
    Gain4031H[slot][2] = 8300;
    Offset4031H[slot][2] = -12;
    const std::vector<int> in = counts();
    std::vector<float> out(samples);
    for (auto _ : state) {
        ARRAY_HEX_TO_FLOAT_cal(in.data(), out.data(), slot, 2, samples);
        benchmark::ClobberMemory();
    }
    state.counters["items_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * samples, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ARRAY_HEX_TO_FLOAT_cal);

void BM_ARRAY_CalHex_TO_FLOAT(benchmark::State &state)
{
    const std::vector<int> in = counts();
    std::vector<float> out(samples);
    for (auto _ : state) {
        ARRAY_CalHex_TO_FLOAT(in.data(), out.data(), 4, samples);
        benchmark::ClobberMemory();
    }
    state.counters["items_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * samples, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ARRAY_CalHex_TO_FLOAT);

// ---- (c) requests per operation, through a counting seam ----

constexpr int fake_fd = 1000;
uint64_t requests = 0;
bool do_high = false;

int answer(int fd, unsigned long code, void *arg)
{
    if (fd != fake_fd)
        return -1;
    ++requests;
    auto *r = static_cast<SlotRequest *>(arg);
    if (code == SLOT_READ_REG && r->reg == 3)
        r->value = 0x80u | (do_high ? 0x40u : 0u);
    else if (code == SLOT_READ_REG)
        r->value = 0x10;
    return 0;
}
int no_sleep(unsigned) { return 0; }

// The production table with the slot requests answered and counted here.
slotio::os::Ops counting_ops;

class CountingSeam {
  public:
    CountingSeam() : saved_(slotio::os::current), saved_fd_(slotio::slot_fd[slot])
    {
        counting_ops = *saved_;
        counting_ops.ioctl = answer;
        counting_ops.usleep = no_sleep;
        slotio::os::install(&counting_ops);
        slotio::slot_fd[slot] = fake_fd;
        requests = 0;
    }
    ~CountingSeam()
    {
        slotio::slot_fd[slot] = saved_fd_;
        slotio::os::install(saved_);
    }

  private:
    const slotio::os::Ops *saved_;
    int saved_fd_;
};

void per_operation(benchmark::State &state, uint64_t operations)
{
    state.counters["requests_per_op"] =
        benchmark::Counter(static_cast<double>(requests) / static_cast<double>(operations));
}

void BM_EEPROM_word_read(benchmark::State &state)
{
    CountingSeam seam;
    do_high = false;
    for (auto _ : state)
        benchmark::DoNotOptimize(I4031_EE_Read(slot, 17));
    per_operation(state, state.iterations());
}
BENCHMARK(BM_EEPROM_word_read);

void BM_EEPROM_word_write(benchmark::State &state)
{
    CountingSeam seam;
    do_high = true;
    for (auto _ : state)
        benchmark::DoNotOptimize(I4031_EE_Write(slot, 17, 0x5A5A));
    per_operation(state, state.iterations());
}
BENCHMARK(BM_EEPROM_word_write);

void BM_sample(benchmark::State &state)
{
    CountingSeam seam;
    for (auto _ : state)
        benchmark::DoNotOptimize(I4031_GetCurAdChannel_Hex(slot));
    per_operation(state, state.iterations());
}
BENCHMARK(BM_sample);

// Both loops of (a) must meet the same refusal from the same descriptor.
bool check_floor()
{
    SlotRequest req{};
    req.reg = 3;
    errno = 0;
    if (::ioctl(null_fd, SLOT_READ_REG, &req) != -1 || errno != ENOTTY) {
        std::fprintf(stderr, "analog_bench: /dev/null answered a slot request (%s)\n",
                     std::strerror(errno));
        return false;
    }
    errno = 0;
    const int raw = I4031_GetCurAdChannel_Hex(slot);
    if (raw != 0 || errno != ENOTTY) {
        std::fprintf(stderr, "analog_bench: the conversion did not reach /dev/null (%d, %s)\n", raw,
                     std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (!slotio_bench::initialize(argc, argv))
        return 1;
    null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0) {
        std::perror("analog_bench: /dev/null");
        return 1;
    }
    slotio::slot_fd[slot] = null_fd;
    if (!check_floor())
        return 1;

    slotio_bench::RatioReporter reporter(benchmark::CreateDefaultDisplayReporter());
    slotio_bench::run(reporter);
    if (!reporter.empty())
        slotio_bench::print_ratio("I4031_AD_POLLING / bare ioctls",
                                  reporter.time_ratio("BM_AD_POLLING", "BM_bare_ioctls"));

    slotio::slot_fd[slot] = slotio::not_open;
    ::close(null_fd);
    return 0;
}
