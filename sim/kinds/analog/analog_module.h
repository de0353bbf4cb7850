// The analog input module 4031 (IDs 0x35, 0x36, 0x37, 0x6d) and its 93C46
// serial EEPROM.
//
// Registers:
//   0 written: control. Bit 7 starts a conversion when it falls (written high,
//     then low); bit 6 is the mode flag (kept); bits 1, 2 and 3 are the
//     EEPROM's CS, SK and DI lines (bit 4 is not wired). Every write sets all
//     three lines, so a control write (0x00, 0x40, 0x80) drops CS and ends
//     whatever instruction the EEPROM was taking.
//   1 written: selection, bits 0-2 channel bits 0-2, bits 3-4 the gain code
//     (full scale +-10, +-5, +-2.5, +-1.25 V), bit 7 channel bit 3. Bits 5-6
//     are not wired; a selection with them set is traced.
//   1, 2 read: the result, low and high byte: a 14-bit signed count
//     left-aligned in 16 bits.
//   2, 3 written: the LED word, low and high byte.
//   3 read: status, bit 7 the conversion is ready, bit 6 the EEPROM's DO.
//
// A conversion samples the selected input when it starts: count =
// round(V x gain_error / full scale x 8192) + offset_error, clipped to
// -8192..8191. It is ready after `conversion_reads` reads of register 3
// (0: at once, shown at the first read). A start while a conversion runs
// abandons it and starts again (traced, counted). The result registers keep
// the last finished result until the next one is ready, so a read before
// ready gives the previous result (traced, counted).
#pragma once

#include "sim/model/modules.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace pacsim {

// What the EEPROM refused or dropped since power-up.
struct EepromCounters {
    uint64_t refused_disabled = 0; // programming instruction while writing was disabled
    uint64_t refused_busy = 0;     // instruction started during a programming cycle
    uint64_t aborted = 0;          // CS fell before the instruction was complete
};

// A 93C46 in its x16 organisation: 64 words of 16 bits, instructions of a
// start bit, two opcode bits and six address bits, all most significant bit
// first, taken on rising SK edges while CS is high.
//   READ  10 A5..A0: DO gives a dummy 0, then D15..D0 of the word, one bit
//         per rising edge, and goes on with the next word (wrapping at 63)
//         for as long as the clock runs.
//   WRITE 01 A5..A0 D15..D0, ERASE 11 A5..A0, ERAL 00 10xxxx, WRAL 00 01xxxx
//         D15..D0: the programming cycle starts when CS falls after a complete
//         instruction; refused while writing is disabled (as at power-up).
//   EWEN 00 11xxxx, EWDS 00 00xxxx: enable and disable programming.
// A programming cycle lasts `busy_reads` reads of register 3 (the module's
// only measure of time; "never": it never ends); the word is written when it
// starts. While it runs, DO shows busy (low) whenever CS is high, and ready
// (high) once it has ended, until the next start bit. An instruction started
// during a cycle is refused: the chip takes nothing and DO goes on showing
// busy. Otherwise DO is not driven and the module's pull-up makes it read
// high. The chip comes blank: every word 0xFFFF.
class Eeprom93C46 {
  public:
    static constexpr int words = 64;
    static constexpr uint16_t erased = 0xffff; // a blank chip reads all ones
    static std::array<uint16_t, words> blank()
    {
        std::array<uint16_t, words> all{};
        all.fill(erased);
        return all;
    }

    std::function<void(const std::string &)> log;

    // One write of the three lines.
    void lines(bool cs, bool sk, bool di);
    // DO as register 3 shows it now.
    bool data_out() const;
    // One read of register 3 has passed (the chip's measure of time).
    void status_read();

    void set_busy_reads(uint32_t reads) { busy_reads_ = reads; }
    void set_never_ready(bool never) { never_ready_ = never; }
    void set_word(int address, uint16_t value);
    uint16_t word(int address) const;
    const std::array<uint16_t, words> &contents() const { return mem_; }
    bool write_enabled() const { return enabled_; }
    bool programming() const { return busy_; }
    const EepromCounters &counters() const { return counters_; }

  private:
    enum class Phase { idle, instruction, data, reading, complete, ignoring };
    enum class Out { floating, data, status };

    void say(const std::string &what) const
    {
        if (log)
            log(what);
    }
    void rising_edge();
    void chip_deselected();
    void instruction_taken();
    void program(const std::string &what);

    std::array<uint16_t, words> mem_ = blank();
    bool cs_ = false, sk_ = false, di_ = false;
    Phase phase_ = Phase::idle;
    int bits_ = 0;          // instruction or data bits taken
    uint32_t shift_ = 0;    // what they make
    uint8_t opcode_ = 0;    // two bits
    uint8_t address_ = 0;   // six bits
    uint16_t data_ = 0;     // data of WRITE and WRAL
    uint32_t out_bits_ = 0; // bits given out by READ since the address
    Out out_ = Out::floating;
    bool out_bit_ = false;
    bool enabled_ = false;
    bool busy_ = false;
    uint32_t busy_left_ = 0;
    uint32_t busy_reads_ = 0;
    bool never_ready_ = false;
    EepromCounters counters_;
};

struct AnalogCounters {
    uint64_t conversions = 0;    // conversions finished
    uint64_t restarted = 0;      // conversions abandoned by a new start
    uint64_t early_reads = 0;    // result reads while a conversion ran
    uint64_t bad_selections = 0; // selections with bits 5-6 set
};

class AnalogModule : public Module {
  public:
    static constexpr uint8_t analog_id = 0x35;
    static constexpr int channels = 16;
    static constexpr int gains = 4;
    static constexpr uint8_t ready_bit = 0x80, do_bit = 0x40;
    static constexpr uint8_t start_bit = 0x80, mode_bit = 0x40;
    static constexpr uint8_t cs_bit = 0x02, sk_bit = 0x04, di_bit = 0x08;
    static constexpr double max_input_v = 20.0; // what a scenario may put on an input
    static constexpr double min_gain_error = 0.5, max_gain_error = 2.0;
    static constexpr int32_t min_count = -8192, max_count = 8191;

    explicit AnalogModule(uint8_t id = analog_id);
    AnalogModule(const AnalogModule &) = delete;
    AnalogModule &operator=(const AnalogModule &) = delete;

    uint32_t read(uint32_t reg) const override;
    void write(uint32_t reg, uint32_t value) override;
    std::string computed_register(uint32_t reg) const override;

    // Full scale of a gain code 0-3 in volts (other codes: 0).
    static double full_scale(int gain);
    // The 14-bit count of `volts` at `gain` with the given errors.
    static int32_t count_of(double volts, int gain, double gain_error, int32_t offset_error);

    // Inputs are 0 to 15; other channel numbers are ignored (and read 0 V).
    void set_input(int channel, double volts);
    double input(int channel) const;
    void set_gain_error(double factor) { gain_error_ = factor; }
    void set_offset_error(int32_t counts) { offset_error_ = counts; }
    void set_conversion_reads(uint32_t reads) { conversion_reads_ = reads; }
    void set_never_ready(bool never) { never_ready_ = never; }

    int channel() const;
    int gain() const { return (selection_ >> 3) & 3; }
    uint8_t selection() const { return selection_; }
    uint8_t control() const { return control_; }
    uint16_t leds() const { return leds_; }
    uint16_t result() const { return result_; }
    const AnalogCounters &counters() const { return counters_; }
    Eeprom93C46 &eeprom() { return eeprom_; }
    const Eeprom93C46 &eeprom() const { return eeprom_; }

  private:
    void start_conversion();
    // Finishes the running conversion if its status reads have passed.
    void settle() const;
    uint8_t status() const;

    std::array<double, channels> inputs_{};
    double gain_error_ = 1.0;
    int32_t offset_error_ = 0;
    uint32_t conversion_reads_ = 0;
    bool never_ready_ = false;

    uint8_t control_ = 0;
    uint8_t selection_ = 0;
    uint16_t leds_ = 0;
    mutable uint16_t result_ = 0;  // the last finished conversion
    mutable uint16_t pending_ = 0; // the running one
    mutable bool running_ = false;
    mutable bool ready_ = false;
    mutable uint32_t left_ = 0; // status reads until ready
    mutable AnalogCounters counters_;
    mutable Eeprom93C46 eeprom_;
};

// The model of an analog input module 4031 for its ID byte; null for any other module.
std::unique_ptr<Module> make_analog_module(uint8_t id);

} // namespace pacsim
