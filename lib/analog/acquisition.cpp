// Conversions of the analog input module: channel and gain selection in
// register 1, conversion start by pulsing bit 7 of register 0, the ready bit
// in bit 7 of register 3, the result in registers 1 (low) and 2 (high).
#include "analog/analog_state.h"
#include "process_state.h"
#include "slot/request.h"

#include <algorithm>

extern "C" {
unsigned short Gain4031H[9][5];
short Offset4031H[9][5];
}

namespace slotio::analog {

uint16_t ActGain = 0;
int16_t ActOffset = 0;
int16_t I4031H_CurGainMode = 0;

void reset_state()
{
    Data93C46.fill(image_start);
    _OPcode.fill(0);
    for (auto &row : Gain4031H)
        std::fill(std::begin(row), std::end(row), 0);
    for (auto &row : Offset4031H)
        std::fill(std::begin(row), std::end(row), 0);
    ActGain = 0;
    ActOffset = 0;
    I4031H_CurGainMode = 0;
}
const StateReset analog_reset(reset_state);

namespace {

constexpr uint32_t control_reg = 0;
constexpr uint32_t select_reg = 1;
constexpr uint32_t result_low_reg = 1;
constexpr uint32_t result_high_reg = 2;
constexpr uint32_t led_low_reg = 2;
constexpr uint32_t led_high_reg = 3;
constexpr uint32_t status_reg = 3;

constexpr uint32_t start_bit = 0x80;
constexpr uint32_t mode_bit = 0x40;
constexpr uint32_t ready_bit = 0x80;

constexpr int ready_polls = 20;
constexpr int settle_loops = 500;
constexpr unsigned max_block = 32786;

// Channel bits 0-2 in bits 0-2, channel bit 3 in bit 7, the hardware gain in
// bits 3-4. Gain code 4 runs on hardware gain 2 with a calibration of its own.
constexpr uint32_t selection_byte(int channel, int gain)
{
    const uint32_t ch = static_cast<uint32_t>(channel) & 0x0f;
    const uint32_t hw_gain = static_cast<uint32_t>(gain == 4 ? 2 : gain) & 0x03;
    return (ch & 0x07) | (hw_gain << 3) | ((ch & 0x08) << 4);
}

void start_conversion(int slot)
{
    detail::write_value(slot, SLOT_WRITE_REG, control_reg, start_bit);
    detail::write_value(slot, SLOT_WRITE_REG, control_reg, 0);
}

// A busy pause for the input multiplexer; the counter is volatile so that the
// loop is really run.
void settle()
{
    volatile int spin = 0;
    for (int i = 0; i < settle_loops; ++i)
        spin = i;
    (void)spin;
}

} // namespace

// Selection for a checked slot and gain code.
void select_input(int slot, int channel, int gain, int mode)
{
    ActGain = Gain4031H[slot][gain];
    ActOffset = Offset4031H[slot][gain];
    I4031H_CurGainMode = static_cast<int16_t>(gain);
    detail::write_value(slot, SLOT_WRITE_REG, select_reg, selection_byte(channel, gain));
    settle();
    detail::write_value(slot, SLOT_WRITE_REG, control_reg, mode ? mode_bit : 0);
    start_conversion(slot);
    os::usleep(1);
}

// One conversion on a checked slot: -8192 to 8191, or 0 when the module did
// not report ready within 20 status reads.
int convert(int slot)
{
    start_conversion(slot);
    for (int i = 0; i < ready_polls; ++i) {
        if (detail::read_value(slot, SLOT_READ_REG, status_reg) & ready_bit) {
            const uint32_t low = detail::read_value(slot, SLOT_READ_REG, result_low_reg) & 0xff;
            const uint32_t high = detail::read_value(slot, SLOT_READ_REG, result_high_reg) & 0xff;
            return static_cast<int16_t>(static_cast<uint16_t>((high << 8) | low)) >> 2;
        }
    }
    return 0;
}

// The number of samples a block call takes for a buffer of `count` ints; none
// without a buffer.
unsigned block_length(unsigned count, const int *buffer)
{
    return buffer ? std::min(count, max_block) : 0;
}

} // namespace slotio::analog

using namespace slotio;
using namespace slotio::analog;

extern "C" {

void I4031_SetChannelGainMode(int slot, int channel, int gain, int mode)
{
    if (module_slot(slot) && valid_gain(gain))
        select_input(slot, channel, gain, mode);
}

int I4031_GetCurAdChannel_Hex(int slot) { return module_slot(slot) ? convert(slot) : 0; }

int I4031HW_GetCurAdChannel_Hex(int slot) { return module_slot(slot) ? convert(slot) : 0; }

int I4031_AD_POLLING(int slot, int channel, int gain, unsigned int count, int *buffer)
{
    if (!module_slot(slot) || !valid_gain(gain))
        return 0;
    select_input(slot, channel, gain, 0);
    const unsigned n = block_length(count, buffer);
    for (unsigned i = 0; i < n; ++i)
        buffer[i] = convert(slot);
    return 0;
}

int I4031HW_AD_POLLING(int slot, int channel, int gain, unsigned int count, int *buffer)
{
    if (!module_slot(slot) || !valid_gain(gain))
        return 0;
    select_input(slot, channel, gain, 0);
    long selected_at = GetTimeTicks_ms();
    const unsigned n = block_length(count, buffer);
    for (unsigned i = 0; i < n; ++i) {
        const long now = GetTimeTicks_ms();
        if (now - selected_at > 1) {
            selected_at = now;
            select_input(slot, channel, gain, 0);
        }
        buffer[i] = convert(slot);
    }
    return 0;
}

void I4031_SetLed(int slot, unsigned int leds)
{
    if (!module_slot(slot))
        return;
    detail::write_value(slot, SLOT_WRITE_REG, led_low_reg, leds & 0xff);
    detail::write_value(slot, SLOT_WRITE_REG, led_high_reg, (leds >> 8) & 0xff);
}

} // extern "C"
