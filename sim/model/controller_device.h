// Slot 0, the controller's own device: the system status word, the rotary
// switch (register 0 on the Geode board, the ATOM board's switch request on
// every board), the ATOM board's two LEDs, the Geode board's front LEDs,
// the system and second watchdogs with their event word, and the hardware
// timer.
//
// Watchdog times: the system watchdog takes milliseconds; the second one
// counts in milliseconds too, except on the R3600 board with the PCI device
// and the E38 board, whose timer ticks every 2 ms (the library halves the
// value there). A watchdog that runs out sets its bit in the event word
// (bit 0 the system watchdog, bit 1 the second) and stays run out until it
// is enabled again.
//
// Memories: a battery-backed SRAM of 512 KiB and an EEPROM of 64 KiB with a
// write-enable latch (off at start). An EEPROM request names its 16-bit
// address twice, whole in `reg` and split into `hi`/`lo`, with `aux` 0; a
// request whose halves disagree, whose aux is not 0 or whose address does not
// fit 16 bits is refused. The serial number is answered on every board but
// the R3600 without the PCI device, whose driver has no serial-number path.
#pragma once

#include "sim/model/backed_memory.h"
#include "sim/model/board.h"
#include "sim/model/countdown.h"
#include "sim/model/device.h"

#include <array>
#include <cstdint>
#include <string>

namespace pacsim {

class ControllerDevice : public Device {
  public:
    static constexpr uint32_t second_watchdog_sel = 0xd80a;
    static constexpr uint32_t front_led_reg = 84;

    static constexpr size_t sram_size = 512 * 1024;
    static constexpr size_t eeprom_size = 64 * 1024;
    // The MAC record of the second LAN port: the last eight SRAM bytes.
    static constexpr size_t mac_record = sram_size - 8;

    explicit ControllerDevice(const Board &board) : board_(board) {}

    uint32_t read(uint32_t reg) const override;
    std::string computed_register(uint32_t reg) const override;
    int other_request(uint32_t code, std::span<uint32_t> words) override;

    // Front LEDs lit (Geode board), bit n for LED n.
    unsigned front_leds() const { return front_leds_; }
    // The ATOM board's LEDs lit, bit n for LED n.
    unsigned atom_leds() const { return atom_leds_; }
    uint32_t event_word() const { return events_; }
    bool timer_enabled() const { return timer_enabled_; }
    uint32_t timer_value() const { return timer_value_; }
    const Countdown &system_watchdog() const { return system_; }
    const Countdown &second_watchdog() const { return second_; }

    // Looks at both watchdogs; returns "system"/"second" for one that has
    // run out since the last look (each once, even when a program's event
    // word request saw it first), "" when none has.
    std::string watchdog_run_out();

    BackedMemory &sram() { return sram_; }
    const BackedMemory &sram() const { return sram_; }
    BackedMemory &eeprom() { return eeprom_; }
    const BackedMemory &eeprom() const { return eeprom_; }
    bool eeprom_write_enabled() const { return eeprom_enabled_; }

    using Serial = std::array<uint8_t, 8>;
    void set_serial(const Serial &serial) { serial_ = serial; }
    const Serial &serial() const { return serial_; }

  private:
    const Board &board_;
    unsigned front_leds_ = 0;
    unsigned atom_leds_ = 0;
    uint32_t events_ = 0;
    bool timer_enabled_ = false;
    uint32_t timer_value_ = 0;
    Countdown system_, second_;
    BackedMemory sram_{sram_size, 0x00};
    BackedMemory eeprom_{eeprom_size, 0xff};
    bool eeprom_enabled_ = false;
    Serial serial_{};
    int memory_request(uint32_t code, std::span<uint32_t> words);
    int led_request(uint32_t code, std::span<uint32_t> words);
    int watchdog_request(bool enable, std::span<uint32_t> words);
    int serial_request(std::span<uint32_t> words);
    // Sets the event bits of watchdogs that have run out, and keeps them
    // for watchdog_run_out to tell.
    void look_at_watchdogs();
    bool system_told_ = true, second_told_ = true;
};

} // namespace pacsim
