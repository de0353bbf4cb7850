/*
 * Answers the controller slot's register reads and driver requests. other_request sends each
 * request code to a handler for the LEDs, the watchdogs, SRAM and EEPROM, or the serial number,
 * and passes unknown codes on to Device. Every handler reads its arguments from fixed positions of
 * the request's word span, writes its answer back there, and returns 0 or -1, reporting each
 * refusal through note. Watchdog expiry is checked only on demand: look_at_watchdogs compares both
 * countdowns with the clock only when the event word is requested or watchdog_run_out is called,
 * so events_ and the told flags change only then.
 */
#include "sim/model/controller_device.h"

#include "sim/model/hex_text.h"
#include "slotio.h"

#include <cstdio>

namespace pacsim {
namespace {

} // namespace

// Only register 0 on the Geode board is computed; every other register, and register 0 on other
// boards, reads back what Device stored.
uint32_t ControllerDevice::read(uint32_t reg) const
{
    // The Geode board shows its rotary switch in register 0.
    if (reg == 0 && platform_of(board_) == platform_geode)
        return static_cast<uint32_t>(board_.rotary);
    return Device::read(reg);
}

// Must test the same condition as read, so a scenario that sets register 0 on a Geode board learns
// why its value does not show.
std::string ControllerDevice::computed_register(uint32_t reg) const
{
    if (reg == 0 && platform_of(board_) == platform_geode)
        return "register 0 of the controller is the rotary switch on this board: set board.rotary";
    return "";
}

int ControllerDevice::other_request(uint32_t code, std::span<uint32_t> words)
{
    switch (code) {
    case SLOT_GET_STATUS:
        if (words.size() < 38)
            return -1;
        words[9] = board_.status;
        return 0;
    // The rotary switch is answered here on every board, while register 0 shows it only on the
    // Geode board.
    case SLOT_GET_ATOM_ROTARY: words[word_value] = static_cast<uint32_t>(board_.rotary); return 0;
    case SLOT_SET_ATOM_LED:
    case SLOT_SET_LED: return led_request(code, words);
    case SLOT_WDT_ENABLE:
    case SLOT_WDT_DISABLE: return watchdog_request(code == SLOT_WDT_ENABLE, words);
    case SLOT_WDT_GET_EVENT:
        // Refreshing first means a watchdog that ran out since the last look has its bit set
        // before the word is copied out.
        look_at_watchdogs();
        words[word_value] = events_;
        return 0;
    // Clears only the bits set in the value word: a value of 1 clears the system watchdog's bit
    // and leaves bit 1 as it is.
    case SLOT_WDT_CLEAR_EVENT: events_ &= ~words[word_value]; return 0;
    // The timer only records the flag and the value; nothing here counts it down.
    case SLOT_TIMER_ENABLE:
        timer_enabled_ = true;
        timer_value_ = words[word_value];
        return 0;
    case SLOT_TIMER_DISABLE: timer_enabled_ = false; return 0;
    case SLOT_READ_SRAM:
    case SLOT_WRITE_SRAM:
    case SLOT_READ_EEP:
    case SLOT_WRITE_EEP:
    case SLOT_EEP_WRITE_ENABLE:
    // The write-enable and write-disable codes go to memory_request too, since they set the latch
    // its EEPROM writes check.
    case SLOT_EEP_WRITE_DISABLE: return memory_request(code, words);
    case SLOT_FETCH_ID: return serial_request(words);
    default: return Device::other_request(code, words);
    }
}

// The ATOM LEDs are answered on every board, and the front LEDs only on the Geode board through
// register front_led_reg.
int ControllerDevice::led_request(uint32_t code, std::span<uint32_t> words)
{
    if (code == SLOT_SET_ATOM_LED) {
        if (words[word_reg] > 1 || words[word_value] > 1) {
            note("ATOM LED request refused: LED " + std::to_string(words[word_reg]) + ", state " +
                 std::to_string(words[word_value]) + " (LEDs 0 and 1, states 0 and 1)");
            return -1;
        }
        // LED n is bit n: switching LED 1 on with atom_leds_ 0b01 gives 0b11, and a state of 0
        // clears the bit.
        if (words[word_value])
            atom_leds_ |= 1u << words[word_reg];
        else
            atom_leds_ &= ~(1u << words[word_reg]);
        return 0;
    }
    if (platform_of(board_) != platform_geode) {
        note("front LED request refused: this board's LEDs are not behind the slot driver");
        return -1;
    }
    if (words[word_reg] != front_led_reg) {
        note("front LED request refused: register " + std::to_string(words[word_reg]) +
             " is not the LED register 84");
        return -1;
    }
    // The driver takes the pattern with LED 0's line inverted.
    front_leds_ = (words[word_value] ^ 1u) & 7u;
    // For example, a value of 5 (0b101) becomes 4: LED 0's bit flips off, LED 2 stays lit, and any
    // bits above bit 2 are dropped.
    return 0;
}

int ControllerDevice::watchdog_request(bool enable, std::span<uint32_t> words)
{
    const int platform = platform_of(board_);
    // One time stamp serves the whole request, so the deadline is counted from the moment the
    // request arrived.
    const int64_t now = clock().now_us();
    const uint32_t sel = words[word_wdt_sel];
    if (sel == 0) {
        if (platform != platform_geode && platform != platform_z520) {
            note("system watchdog request refused: this board's system watchdog is not "
                 "behind the slot driver");
            return -1;
        }
        if (!enable) {
            system_.stop();
        } else if (words[word_value] == 0) {
            note("system watchdog refused: a time of 0 ms");
            return -1;
        } else {
            // Starting resets the deadline from now, so enabling a running or run-out watchdog
            // restarts it. The value is widened before multiplying so that large millisecond
            // counts do not wrap in 32 bits.
            system_.start(now, int64_t{words[word_value]} * 1000);
        }
        return 0;
    }
    if (sel == second_watchdog_sel) {
        // A value of 500 gives 1,000,000 us on the R3600 PCI and E38 boards and 500,000 us on the
        // others.
        const int64_t unit_us =
            platform == platform_r3600_pci || platform == platform_e38 ? 2000 : 1000;
        if (!enable) {
            second_.stop();
        } else if (words[word_value] == 0) {
            note("second watchdog refused: a time of 0");
            return -1;
        } else {
            second_.start(now, int64_t{words[word_value]} * unit_us);
        }
        return 0;
    }
    note("watchdog request refused: selector " + hex_text(sel) + " (0 system, 0xd80a second)");
    return -1;
}

// Packs the eight serial bytes most significant first, bytes 0 to 3 into hi and 4 to 7 into lo:
// bytes 01..08 give hi 0x01020304 and lo 0x05060708.
int ControllerDevice::serial_request(std::span<uint32_t> words)
{
    if (platform_of(board_) == platform_r3600) {
        note("serial number request refused: this board's serial number is on its 1-Wire "
             "chip, not behind the slot driver");
        return -1;
    }
    uint32_t hi = 0, lo = 0;
    for (size_t i = 0; i < 4; ++i) {
        hi = hi << 8 | serial_[i];
        lo = lo << 8 | serial_[4 + i];
    }
    words[word_hi] = hi;
    words[word_lo] = lo;
    return 0;
}

int ControllerDevice::memory_request(uint32_t code, std::span<uint32_t> words)
{
    const uint32_t address = words[word_reg];
    switch (code) {
    case SLOT_READ_SRAM:
    case SLOT_WRITE_SRAM:
        // The valid addresses run from 0 to 524287; only the low byte of a written value is
        // stored.
        if (address >= sram_size) {
            note("SRAM request refused: address " + std::to_string(address) + " outside 0 to " +
                 std::to_string(sram_size - 1));
            return -1;
        }
        if (code == SLOT_READ_SRAM)
            words[word_value] = sram_.get(address);
        else
            sram_.set(address, static_cast<uint8_t>(words[word_value]));
        return 0;
    case SLOT_EEP_WRITE_ENABLE: eeprom_enabled_ = true; return 0;
    case SLOT_EEP_WRITE_DISABLE: eeprom_enabled_ = false; return 0;
    // Only the EEPROM read and write codes get past the switch.
    default: break;
    }
    // EEPROM data requests.
    if (address >= eeprom_size) {
        note("EEPROM request refused: address " + hex_text(address) + " does not fit 16 bits");
        return -1;
    }
    // The address is given twice: for 0x1234, hi must be 0x12, lo must be 0x34, and aux must be 0.
    if (words[word_hi] != (address >> 8) || words[word_lo] != (address & 0xff) ||
        words[word_aux] != 0) {
        note("EEPROM request refused: address " + hex_text(address) + " with hi " +
             hex_text(words[word_hi]) + ", lo " + hex_text(words[word_lo]) + ", aux " +
             hex_text(words[word_aux]) + " (hi and lo its two bytes, aux 0)");
        return -1;
    }
    if (code == SLOT_READ_EEP) {
        words[word_value] = eeprom_.get(address);
        return 0;
    }
    // The latch stays set across writes until a disable request clears it.
    if (!eeprom_enabled_) {
        note("EEPROM write refused: address " + hex_text(address) +
             " written while writes are disabled (Enable_EEP first)");
        return -1;
    }
    eeprom_.set(address, static_cast<uint8_t>(words[word_value]));
    return 0;
}

// run_out is true once per expiry, so each bit is set and its told flag cleared once. The bit
// stays set until a clear-event request removes it, even if the watchdog is restarted.
void ControllerDevice::look_at_watchdogs()
{
    const int64_t now = clock().now_us();
    if (system_.run_out(now)) {
        events_ |= 1;
        system_told_ = false;
    }
    if (second_.run_out(now)) {
        events_ |= 2;
        second_told_ = false;
    }
}

// The system watchdog is reported before the second one; when both have run out, the second is
// reported on the next call. Because the told flags start true, nothing is reported before a
// watchdog runs out.
std::string ControllerDevice::watchdog_run_out()
{
    look_at_watchdogs();
    if (!system_told_) {
        system_told_ = true;
        return "system";
    }
    if (!second_told_) {
        second_told_ = true;
        return "second";
    }
    return "";
}

} // namespace pacsim
