// Scenario files: a controller described in TOML.
#pragma once

#include "sim/model/board.h"
#include "sim/model/controller.h"
#include "sim/model/remote_module.h"
#include "sim/model/test_fixture.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pacsim {

struct DeviceConfig {
    bool missing = false;
    bool failing = false;
    std::map<uint32_t, uint32_t> registers;
    int module_id = -1;             // module slots: the ID byte of the module, -1 empty
    std::optional<uint32_t> inputs; // digital modules: the active inputs
    // Motion modules: FIFO size in bytes, time of one interpolation segment,
    // and the fault of a FIFO that never reports ready.
    std::optional<uint32_t> fifo_depth;
    std::optional<int64_t> segment_time_us;
    std::optional<bool> never_ready;
    // Encoder modules: the three counters (already taken modulo 65536) and
    // the index inputs.
    std::optional<std::array<uint16_t, 3>> counts;
    std::optional<uint8_t> index;
    // Analog input modules: the input voltages (channels not given are 0 V),
    // the gain error (a factor) and offset error (14-bit counts), the status
    // reads until a conversion is ready, the EEPROM words as the chip holds
    // them and the status reads a programming cycle lasts (never: it never
    // ends). `never_ready` above is the conversion that never ends.
    std::optional<std::array<double, 16>> inputs_v;
    std::optional<double> gain_error;
    std::optional<int32_t> offset_error;
    std::optional<uint32_t> conversion_reads;
    std::optional<std::vector<uint16_t>> eeprom;
    std::optional<uint32_t> eeprom_busy_reads;
    bool eeprom_never_ready = false;
    // Test fixtures (4045): their faults.
    TestFixture::Faults fixture;
    // The backplane: a timer that never interrupts, one that stops after so
    // many interrupts of a start (0: never), and a tick counter that steps
    // back once after so many samples (reads of register 32; 0: never).
    bool no_interrupts = false;
    uint64_t timer_limit = 0;
    uint64_t tick_step_back = 0;
};

// A COM port the scenario names, with the remote modules on its line (none:
// the port exists and nobody answers).
struct ComPortConfig {
    std::vector<RemoteModuleConfig> modules;
};

// An EEPROM chip on an I2C adapter.
struct I2cChipConfig {
    int address = 0;
    EepromChip::Type type = EepromChip::Type::c24c02;
    int64_t write_cycle_us = EepromChip::default_write_cycle_us;
    std::string file; // "" : "i2c-N-0xAA.bin" in the simulated root
};

// An I2C adapter "/dev/i2c-N" and the chips on it.
struct I2cAdapterConfig {
    unsigned long functions = I2cBus::default_functions;
    std::vector<I2cChipConfig> chips;
};

// A serial memory behind "/dev/spidev<bus>.<chip_select>" ([spi.B.C]).
struct SpiConfig {
    int bus = 0;
    int chip_select = 0;
    SpiMemory::Kind kind = SpiMemory::Kind::mram;
    uint32_t size = SpiMemory::default_size;
    uint32_t bufsiz = SpiMemory::default_bufsiz;
    std::string file;                  // "" for the default in the simulated root
    unsigned long refused_request = 0; // a setting request the driver refuses
};

struct Scenario {
    std::string path;
    Board board;
    std::array<DeviceConfig, slot_count> slots;
    std::map<int, ComPortConfig> com; // by port number, 1 to 37
    // The controller's serial number, and the files that keep its SRAM and
    // EEPROM ("" when the scenario names none).
    std::optional<std::array<uint8_t, 8>> serial;
    std::string sram_file, eeprom_file;
    std::map<int, I2cAdapterConfig> i2c; // by adapter number
    std::vector<SpiConfig> spi;
};

// One line naming the file, the line and the key: "geode.toml:4: board.cpu: unknown key".
// Whatever the file, key or parser put in it, it stays one line: characters
// that would break it are escaped.
class ScenarioError : public std::runtime_error {
  public:
    explicit ScenarioError(const std::string &what);
};

Scenario load_scenario(const std::string &path);

// Puts the scenario's devices and faults into a controller.
void apply(const Scenario &scenario, Controller &controller);

// Keeps the controller's SRAM and EEPROM, the I2C EEPROMs and the SPI
// memories in the scenario's files, or in files under `default_dir` for those
// it names none ("sram.bin", "eeprom.bin", "i2c-N-0xAA.bin", "spidevB.C.bin"). false with the
// reason when a file cannot be used.
bool attach_memories(const Scenario &scenario, Controller &controller,
                     const std::string &default_dir, std::string &why);

} // namespace pacsim
