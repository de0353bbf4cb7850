// Scenario files: a controller described in TOML.
#pragma once

#include "sim/model/board.h"
#include "sim/model/controller.h"
#include "sim/model/remote_module.h"
#include "sim/pacsim/scenario_reader.h"

#include <any>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pacsim {

struct DeviceConfig {
    bool missing = false;
    bool failing = false;
    std::map<uint32_t, uint32_t> registers;
    int module_id = -1; // module slots: the ID byte of the module, -1 empty
    // Module slots: the values of each module kind's own keys, in the order of
    // module_kinds() (empty when the scenario gives none).
    std::vector<std::any> kinds;
};

// The backplane's faults: a timer that never interrupts, one that stops after
// so many interrupts of a start (0: never), and a tick counter that steps
// back once after so many samples (reads of register 32; 0: never).
struct BackplaneFaults {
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
    BackplaneFaults backplane;
    std::map<int, ComPortConfig> com; // by port number, 1 to 37
    // The controller's serial number, and the files that keep its SRAM and
    // EEPROM ("" when the scenario names none).
    std::optional<std::array<uint8_t, 8>> serial;
    std::string sram_file, eeprom_file;
    std::map<int, I2cAdapterConfig> i2c; // by adapter number
    std::vector<SpiConfig> spi;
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
