#include "sim/model/backplane_device.h"

namespace pacsim {

BackplaneDevice::BackplaneDevice(const Board &board) : board_(board) {}

uint32_t BackplaneDevice::ticks() const
{
    // Counted from the clock's own epoch: a steady count that needs no start.
    // Whole seconds and the rest apart: the product of microseconds and a
    // rate of up to 1 MHz would overflow 64 bits after some 213 days.
    const auto now = static_cast<uint64_t>(clock().now_us());
    const uint64_t rate = board_.tick_rate_hz;
    return static_cast<uint32_t>(now / 1000000u * rate + now % 1000000u * rate / 1000000u);
}

uint32_t BackplaneDevice::read(uint32_t reg) const
{
    const bool e38 = platform_of(board_) == 4;
    if (reg >= tick_reg && reg < tick_reg + 4)
        return (ticks() >> (8 * (reg - tick_reg))) & 0xff;
    if (reg == status_reg && e38)
        return (Device::read(reg) & ~battery_bit) | (board_.battery_low ? 0 : battery_bit);
    if (reg == e38_reg && e38)
        return (Device::read(reg) & ~0x0Fu) | (~static_cast<uint32_t>(board_.rotary) & 0x0F);
    return Device::read(reg);
}

void BackplaneDevice::write(uint32_t reg, uint32_t value)
{
    if (reg == e38_reg && platform_of(board_) == 4) {
        // The LED lines are outputs (active low); the slot-count code and the
        // switch lines cannot be written.
        e38_leds_ = ~value & 7u;
        return;
    }
    if (reg >= tick_reg && reg < tick_reg + 4) {
        note("write to tick counter register " + std::to_string(reg) +
             " ignored: it counts by itself");
        return;
    }
    Device::write(reg, value);
}

std::string BackplaneDevice::computed_register(uint32_t reg) const
{
    if (reg >= tick_reg && reg < tick_reg + 4)
        return "registers 20 to 23 are the tick counter: set board.tick_rate";
    // Registers 14 and 101 of the E38 board keep their other bits: what a
    // value may set there is for the caller to check (see settable_bits).
    return "";
}

uint32_t BackplaneDevice::settable_bits(uint32_t reg) const
{
    if (platform_of(board_) == 4) {
        if (reg == status_reg)
            return ~battery_bit;
        if (reg == e38_reg)
            return 0xFFFFFFF0u;
    }
    return 0xFFFFFFFFu;
}

} // namespace pacsim

namespace pacsim {

std::string BackplaneDevice::unsettable_bits(uint32_t reg, uint32_t value) const
{
    if ((value & ~settable_bits(reg)) == 0)
        return "";
    if (reg == status_reg)
        return "bit 5 of register 14 is the battery sensor on this board: set board.battery";
    return "bits 0-3 of register 101 are the rotary switch (read) and the LEDs (written) on "
           "this board: set board.rotary";
}

} // namespace pacsim
