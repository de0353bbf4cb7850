// A DS2502 1-Wire chip on an open-drain line with a pull-up, as the chip
// sees the line: it watches the host drive the line low and release it,
// each change stamped with the time it happened, and pulls the line low
// itself for its presence pulse and the 0 bits it answers.
//
// Reset: the host holds the line low for 480 us or more; 30 us after the
// release the chip pulls the line low for 120 us (presence). Then it takes
// eight write slots, least significant bit first: a slot held low less than
// 15 us writes a 1, 60 us or more a 0, anything between is a slot the chip
// cannot read and it stops listening until the next reset. The command Read
// ROM (0x33) is followed by 64 read slots: each begins when the host pulls
// the line low, and for a 0 bit the chip holds the line low until 30 us
// after that; for a 1 it leaves it alone. Other commands are not modelled:
// the chip waits for the next reset.
#pragma once

#include "sim/model/board.h"

#include <array>
#include <cstdint>
#include <string>

namespace pacsim {

class Ds2502 {
  public:
    static constexpr int64_t reset_min_us = 480;
    static constexpr int64_t presence_delay_us = 30, presence_us = 120;
    static constexpr int64_t write_one_max_us = 15, write_zero_min_us = 60;
    static constexpr int64_t read_zero_us = 30;
    static constexpr uint8_t read_rom = 0x33;

    using Rom = std::array<uint8_t, 8>;

    // The 1-Wire CRC-8 of `size` bytes.
    static uint8_t crc8(const uint8_t *bytes, size_t size);
    // The ROM of a family code and six serial bytes, with their CRC.
    static Rom rom_of(uint8_t family, const std::array<uint8_t, 6> &serial);

    using Fault = OneWireFault;

    void set_rom(const Rom &rom) { rom_ = rom; }
    const Rom &rom() const { return rom_; }
    void set_fault(Fault fault) { fault_ = fault; }
    Fault fault() const { return fault_; }

    // The host drives the line low (true) or stops doing so (false) at `now`.
    void host_drives_low(bool low, int64_t now);
    // Whether the chip, or a fault, holds the line low at `now`.
    bool pulls_low(int64_t now) const;

    // What the chip has seen, for tests and traces.
    int resets() const { return resets_; }
    int commands() const { return commands_; }
    int read_slots() const { return read_slots_; }
    int unreadable_slots() const { return unreadable_slots_; }
    uint8_t last_command() const { return command_; }

  private:
    enum class State { idle, command, rom };
    void slot_ended(int64_t low_us, int64_t now);
    void slot_began(int64_t now);

    Rom rom_ = Board{}.serial_rom;
    Fault fault_ = Fault::none;
    State state_ = State::idle;
    bool host_low_ = false;
    int64_t fell_at_ = 0;
    int64_t pull_from_ = 0, pull_until_ = 0; // the chip holds the line in [from, until)
    uint8_t command_ = 0;
    int bits_ = 0;
    int resets_ = 0, commands_ = 0, read_slots_ = 0, unreadable_slots_ = 0;
};

} // namespace pacsim
