// I/O modules in the module slots 1 to 8.
#pragma once

#include "sim/model/device.h"

#include <cstdint>
#include <memory>
#include <string>

namespace pacsim {

// Any module: answers its ID byte in register 0; other registers hold what
// the scenario or a test put there (the variant registers 4 and 8, say).
class Module : public Device {
  public:
    explicit Module(uint8_t id) : id_(id) {}
    uint8_t id() const { return id_; }
    uint32_t read(uint32_t reg) const override { return reg == 0 ? id_ : Device::read(reg); }
    std::string computed_register(uint32_t reg) const override;

  private:
    uint8_t id_;
};

// Why a scenario or `pacsim set` cannot give register `reg` (inside the
// window) of `device` a value: the device works it out itself (in a module
// slot, register 0 is the module's ID byte even when the slot is empty); ""
// when it can.
std::string unsettable_register(const Device &device, uint32_t reg, bool module_slot);

// The model for an ID byte of the catalogue: the model of the kind whose
// modules carry that ID byte (the kinds under sim/kinds/), a plain Module
// for any other.
std::unique_ptr<Module> make_module(uint8_t id);

// The first ID byte whose catalogue row names a model number (4000 or 5000
// series, e.g. 4057), or -1.
int id_for_model_number(int model_number);

} // namespace pacsim
