/*
 * Models the R3600 boards' GPIO banks and port watchdog behind in() and out(). A data read mixes
 * the latch for output bits with outside() for input bits, and on platform 5 it also folds in the
 * DS2502's pull on bit 0 of the rotary bank. Each access of that bank first loads the chip with
 * the board's ROM and fault. Watchdog writes are checked byte by byte before they reach the
 * Countdown. write_protect_high() and lit_leds() read the same bank state that in() and out()
 * keep.
 */
#include "sim/model/board_ports.h"
#include "sim/model/hex_text.h"

#include <cstdio>

namespace pacsim {
namespace {

} // namespace

uint8_t led_bit(int platform, int led)
{
    // Each table is indexed by LED number and gives that LED's bit in the LED bank's data port;
    // the two boards wire the same three bits in a different order.
    static constexpr uint8_t r3600_pci[3] = {0x01, 0x02, 0x80};
    static constexpr uint8_t r3600[3] = {0x02, 0x80, 0x01};
    if (led < 0 || led > 2)
        return 0;
    if (platform == platform_r3600_pci)
        return r3600_pci[led];
    if (platform == platform_r3600)
        return r3600[led];
    return 0;
}

// The clock is held as a reference to the owner's clock pointer, so a later change of that pointer
// is seen here without telling the ports.
BoardPorts::BoardPorts(const Board &board, const Clock *const &clock) : board_(board), clock_(clock)
{
}

bool BoardPorts::decoded() const
{
    const int p = platform_of(board_);
    // Codes 3 and 5 are the two R3600 codes; any other code makes every port float.
    return p == 3 || p == 5;
}

bool BoardPorts::has_one_wire() const { return platform_of(board_) == platform_r3600; }

BoardPorts::Bank *BoardPorts::bank_of(uint16_t port)
{
    // Either port of a bank selects it; the watchdog ports match no bank and give nullptr.
    for (Bank &b : banks_)
        if (b.dir_port == port || b.data_port == port)
            return &b;
    return nullptr;
}

uint8_t BoardPorts::outside(const Bank &bank) const
{
    switch (bank.data_port) {
    case battery_data:
        // Bit 5 high while the battery holds its voltage; the rest pulled up.
        return board_.battery_low ? 0xDF : 0xFF;
    case rotary_data: {
        // The switch pulls its lines low: position bits 0-3 on pins 2, 3, 7, 6.
        static constexpr uint8_t pins[4] = {0x04, 0x08, 0x80, 0x40};
        // Example: rotary 5 sets bits 0 and 2, which clears pins 0x04 and 0x80: 0xFF becomes 0x7B.
        uint8_t level = 0xFF;
        for (int bit = 0; bit < 4; ++bit)
            if (board_.rotary & (1 << bit))
                level &= static_cast<uint8_t>(~pins[bit]);
        return level;
    }
    default: return 0xFF; // nothing drives the LED bank's inputs: pulled up
    }
}

uint8_t BoardPorts::in(uint16_t port)
{
    if (!decoded()) {
        note("port " + hex_upper(port, 2) + " read: no device decodes it on this board (0xFF)");
        return 0xFF;
    }
    if (Bank *b = bank_of(port)) {
        if (port == b->dir_port)
            return b->dir;
        // Example: dir 0x01, latch 0x00, outside 0xFF gives 0xFE, because the output bit reads the
        // latch and the input bits read the pins.
        uint8_t level = static_cast<uint8_t>((b->latch & b->dir) | (outside(*b) & ~b->dir));
        if (b->data_port == rotary_data && has_one_wire()) {
            one_wire_.set_rom(board_.serial_rom);
            one_wire_.set_fault(board_.serial_fault);
            // The host pulls bit 0 low only while it is an output latched at 0; an output latched
            // at 1 leaves the line to the pull-up.
            const bool host_low = (b->dir & 0x01) && !(b->latch & 0x01);
            const bool low = host_low || one_wire_.pulls_low(line_now());
            level = static_cast<uint8_t>(low ? (level & ~0x01) : (level | 0x01));
        }
        return level;
    }
    switch (port) {
    case wdt_control: return wdt_.state() == Countdown::State::running ? 0x40 : 0x00;
    case wdt_config: return wdt_config_;
    case wdt_count0: return wdt_count_[0];
    case wdt_count1: return wdt_count_[1];
    case wdt_count2: return wdt_count_[2];
    default:
        note("port " + hex_upper(port, 2) + " read: no device decodes it on this board (0xFF)");
        return 0xFF;
    }
}

void BoardPorts::out(uint8_t value, uint16_t port)
{
    if (!decoded()) {
        note("port " + hex_upper(port, 2) + " write " + hex_upper(value, 2) +
             " ignored: no device decodes it on this board");
        return;
    }
    if (Bank *b = bank_of(port)) {
        (port == b->dir_port ? b->dir : b->latch) = value;
        if (b->data_port == rotary_data && has_one_wire()) {
            one_wire_.set_rom(board_.serial_rom);
            one_wire_.set_fault(board_.serial_fault);
            // The chip is told at once whether the host holds the line low, stamped with the
            // access time, so pulse lengths are measured from the write.
            one_wire_.host_drives_low((b->dir & 0x01) && !(b->latch & 0x01), line_now());
        }
        return;
    }
    const auto count = [this] {
        // The three count bytes form a 24-bit count, least significant byte first: 0x00, 0x01,
        // 0x00 gives 256.
        return static_cast<int64_t>(wdt_count_[0] | wdt_count_[1] << 8 | wdt_count_[2] << 16);
    };
    switch (port) {
    case wdt_config: wdt_config_ = value; return;
    case wdt_count0: wdt_count_[0] = value; return;
    case wdt_count1: wdt_count_[1] = value; return;
    case wdt_count2: wdt_count_[2] = value; return;
    case wdt_control:
        // The checks run in order and the first failing one refuses: only 0x40, with configuration
        // 0xD0 and a non-zero count, starts the countdown.
        if (value == 0x00) {
            wdt_.stop();
        } else if (value != 0x40) {
            refuse("watchdog control " + hex_upper(value, 2) +
                   " refused: 0x40 starts it, 0x00 stops it");
        } else if (wdt_config_ != 0xD0) {
            refuse("watchdog start refused: configuration " + hex_upper(wdt_config_, 2) +
                   " is not 0xD0");
        } else if (count() == 0) {
            refuse("watchdog start refused: its count is 0");
        } else {
            // Example: a count of 256 runs out after 256 × 30.5 = 7808 µs.
            wdt_.start(now(), static_cast<int64_t>(static_cast<double>(count()) * wdt_tick_us));
        }
        return;
    case wdt_reload:
        // Only 0x02 reloads, and only while the countdown runs; every other case is counted as
        // refused.
        if (value != 0x02)
            refuse("watchdog reload " + hex_upper(value, 2) + " refused: the reload byte is 0x02");
        else if (wdt_.state() == Countdown::State::running)
            wdt_.reload(now());
        else
            refuse("watchdog reload while it is not running: nothing to reload");
        return;
    default:
        note("port " + hex_upper(port, 2) + " write " + hex_upper(value, 2) +
             " ignored: no device decodes it on this board");
    }
}

bool BoardPorts::write_protect_high() const
{
    constexpr uint8_t wp = 0x20;
    if (!decoded())
        return false;
    const Bank &b = banks_[2];
    // Bank 2 is the rotary bank. outside() never pulls bit 5 there, so an input bit 5 reads high.
    return (b.dir & wp) ? (b.latch & wp) != 0 : (outside(b) & wp) != 0;
}

unsigned BoardPorts::lit_leds() const
{
    const int platform = platform_of(board_);
    const Bank &b = banks_[0];
    // Undriven pins count as high here, but an LED needs its bit to be an output as well, so an
    // input bit never lights one.
    const uint8_t level = static_cast<uint8_t>((b.latch & b.dir) | (0xFF & ~b.dir));
    unsigned lit = 0;
    for (int led = 0; led < 3; ++led) {
        const uint8_t bit = led_bit(platform, led);
        // An LED lights from a pin driven high as an output.
        if (bit && (b.dir & bit) && (level & bit))
            lit |= 1u << led;
    }
    return lit;
}

} // namespace pacsim
