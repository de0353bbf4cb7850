// How many bytes a sim-flavour program reads from an I2C EEPROM served by
// pacsim with eeprom_read_byte, against one slot register read on the same
// pacsim.
//
// A random read is three exchanges with pacsim (BLKFLSBUF, the address
// transfer, the receive) and the driver's own 10 microsecond pause after the
// address; a 24c512 on a real 100 kHz bus takes about 0.6 ms for the same
// read (some 1700 bytes per second), so the simulator is no bottleneck while
// its byte rate stays well above that.
#include "bench_pacsim.h"
#include "ratio_reporter.h"
#include "slotio.h"

#include <string>

namespace {

constexpr int backplane_slot = 9;
constexpr int slot_count_reg = 35;
constexpr uint16_t probe_address = 0x1234;

EepromHandle eeprom{};
slotio_bench::BenchPacsim served;

void clean_up()
{
    eeprom_close(&eeprom);
    Close_Slot(backplane_slot);
    served.stop();
}

void BM_pacsim_eeprom_read_byte(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(eeprom_read_byte(&eeprom, probe_address));
    if (eeprom_read_byte(&eeprom, probe_address) != 0xA5)
        state.SkipWithError("pacsim stopped answering");
    state.SetBytesProcessed(state.iterations());
}
BENCHMARK(BM_pacsim_eeprom_read_byte)->UseRealTime();

void BM_pacsim_inb(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(inb(backplane_slot, slot_count_reg));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_pacsim_inb)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (!slotio_bench::initialize(argc, argv))
        return 1;
    slotio_bench::on_failure("i2c_eeprom_bench", clean_up);
    // An R3600 board with a 24c512 at 0x50 on adapter 0.
    served.serve("[board]\ncpuinfo = \"cpuinfo/r3600.txt\"\n"
                 "[[i2c.0.eeprom]]\naddress = 0x50\ntype = \"24c512\"\n");
    const std::string &socket_path = served.socket_path();
    if (Open_Slot(backplane_slot) != 0)
        slotio_bench::fail("Open_Slot(%d) failed against pacsim on %s", backplane_slot,
                           socket_path.c_str());
    // Writes allowed, then one byte to read back again and again.
    eeprom_disable_wp();
    if (eeprom_open("/dev/i2c-0", 0x50, 2, 10, &eeprom) != 0)
        slotio_bench::fail("eeprom_open failed against pacsim on %s", socket_path.c_str());
    if (eeprom_write_byte(&eeprom, probe_address, 0xA5) != 0 ||
        eeprom_read_byte(&eeprom, probe_address) != 0xA5)
        slotio_bench::fail("the EEPROM on pacsim did not keep the byte written");

    slotio_bench::RatioReporter reporter(benchmark::CreateDefaultDisplayReporter());
    slotio_bench::run(reporter);
    if (!reporter.empty())
        slotio_bench::print_ratio(
            "eeprom_read_byte time / pacsim inb time",
            reporter.time_ratio("BM_pacsim_eeprom_read_byte", "BM_pacsim_inb"));
    clean_up();
    return 0;
}
