// The slot test fixture, model 4045: a module that shows the backplane's
// lines to the slot bus and drives its own back.
//
// Register 1 read: bits 0-1 the reset pin pair (1 asserted, 2 released),
// bit 3 the first start pin, bit 4 the second, bit 5 the backplane timer's
// square wave (0 while the timer is not set up for it). Register 1 written:
// bit 1 is the interrupt line (a rising edge fires the slot's interrupt),
// bit 2 the trigger pin, bit 7 selects the 16-bit bus test; 0 lowers all.
// Register 4 reads the wave's level changes so far (low byte). Register
// 0x555 keeps the byte last written, 0x2AA reads its complement; register 2
// is a 16-bit register that reads back the word last written. Any other
// access is refused: a read gives 0, a write is dropped, both are noted
// and counted.
#pragma once

#include "sim/model/backplane_device.h"
#include "sim/model/backplane_lines.h"
#include "sim/model/modules.h"

#include <cstdint>
#include <functional>
#include <string>

namespace pacsim {

class TestFixture : public Module {
  public:
    static constexpr uint32_t pins_reg = 1, edges_reg = 4, pattern_reg = 0x555,
                              complement_reg = 0x2AA, word_reg = 2;
    static constexpr uint32_t interrupt_bit = 0x02, trigger_bit = 0x04, wide_bit = 0x80;

    enum class Stuck { no, low, high };
    enum class Pin { none, reset, start1, start2 };
    struct Faults {
        bool no_complement = false; // 0x2AA reads the pattern itself
        Stuck timer = Stuck::no;    // the timer pin
        Pin idle_pin = Pin::none;   // a pin that stays released whatever the backplane drives
        uint64_t drop_pulse = 0;    // the interrupt pulse (1: the first) that fires nothing
        Stuck trigger = Stuck::no;  // the trigger pin
    };
    struct Counters {
        uint64_t pulses = 0;  // rising edges of the interrupt line
        uint64_t raised = 0;  // of them, signals sent to the registered process
        uint64_t dropped = 0; // lost to the drop_pulse fault
        uint64_t refused = 0; // accesses the module does not have
    };

    explicit TestFixture(uint8_t id) : Module(id) {}

    // Where it sits: the backplane it reads the wave from, the lines it
    // shares, its slot, and how its interrupt reaches the controller (true
    // when a process got the signal).
    void attach(const BackplaneDevice &backplane, BackplaneLines &lines, int slot,
                std::function<bool()> raise);

    void set_faults(const Faults &faults);
    const Faults &faults() const { return faults_; }
    const Counters &counters() const { return counters_; }
    uint8_t pattern() const { return pattern_; }
    uint8_t drive() const { return drive_; } // register 1 as last written
    uint16_t word() const { return word_; }
    bool trigger_high() const;

    uint32_t read(uint32_t reg) const override;
    void write(uint32_t reg, uint32_t value) override;
    uint32_t read16(uint32_t reg) const override;
    void write16(uint32_t reg, uint32_t value) override;
    std::string computed_register(uint32_t reg) const override;

  private:
    uint32_t refuse(const std::string &what) const;
    uint32_t pins() const;

    const BackplaneDevice *backplane_ = nullptr;
    BackplaneLines own_lines_;
    BackplaneLines *lines_ = &own_lines_;
    int slot_ = 1;
    std::function<bool()> raise_;
    Faults faults_;
    mutable Counters counters_;
    uint8_t pattern_ = 0;
    uint8_t drive_ = 0;
    uint16_t word_ = 0;
};

// The model of a slot test fixture for its ID byte; null for any other module.
std::unique_ptr<Module> make_test_fixture_module(uint8_t id);

} // namespace pacsim
