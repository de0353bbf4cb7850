// Slot 9, the backplane logic device: backplane ID (register 0), DIP switch
// (1), status byte (14, bit 5 the battery sensor on the E38 board), a tick
// counter that runs with time (20 to 23, least significant byte first), the
// slot count (35 on the Geode and Z520 boards, bits 4-7 of 101 on the
// others) and, on the E38 board, the rotary switch (bits 0-3 of 101, read
// inverted) and the front LEDs (bits 0-2 of 101 as written, active low).
#pragma once

#include "sim/model/board.h"
#include "sim/model/device.h"

#include <cstdint>
#include <string>

namespace pacsim {

class BackplaneDevice : public Device {
  public:
    static constexpr uint32_t id_reg = 0, dip_reg = 1, status_reg = 14, tick_reg = 20,
                              e38_reg = 101;
    static constexpr uint32_t battery_bit = 0x20;

    explicit BackplaneDevice(const Board &board);

    uint32_t read(uint32_t reg) const override;
    void write(uint32_t reg, uint32_t value) override;
    std::string computed_register(uint32_t reg) const override;
    // The bits of `reg` that a value set from outside can give (the E38
    // board works out the battery bit of 14 and the switch bits of 101).
    uint32_t settable_bits(uint32_t reg) const;
    // Why `value` cannot be given to `reg` from outside (it sets bits the
    // board works out itself), or "".
    std::string unsettable_bits(uint32_t reg, uint32_t value) const;

    // The tick counter now, and the time it counts from.
    uint32_t ticks() const;
    // Front LEDs lit on the E38 board, bit n for LED n.
    unsigned e38_leds() const { return e38_leds_; }

  private:
    const Board &board_;
    int64_t start_us_ = -1; // the tick counter starts at the first look
    unsigned e38_leds_ = 0;
};

} // namespace pacsim
