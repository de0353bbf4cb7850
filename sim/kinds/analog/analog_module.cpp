/*
 * Simulates the 4031 analog input module with its converter and its 93C46 serial EEPROM, both
 * driven only through register reads and writes. A write to register 0 sets the EEPROM's CS, SK
 * and DI lines and starts a conversion when the start bit falls. Reads of register 3 give the
 * ready and DO bits and count down both the conversion and the EEPROM programming cycle. Registers
 * 1 and 2 return the result. The EEPROM is a phase machine: idle waits for a start bit, then comes
 * an 8-bit instruction, then 16 data bits or a stream of output bits, and programming happens only
 * when CS falls.
 */
#include "sim/kinds/analog/analog_module.h"

#include "slot/module_catalogue.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pacsim {

namespace {

// The opcode is the top two bits of the 8-bit instruction and the address the low six.
constexpr uint8_t op_read = 2, op_write = 1, op_erase = 3, op_special = 0;
constexpr int instruction_bits = 8; // opcode and address, after the start bit

std::string hex2(unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02x", v);
    return buf;
}

std::string hex4(unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04x", v);
    return buf;
}

} // namespace

// ---- the EEPROM ----

void Eeprom93C46::set_word(int address, uint16_t value)
{
    // Out-of-range addresses are ignored here and read back as 0 in `word`.
    if (address >= 0 && address < words)
        mem_[static_cast<size_t>(address)] = value;
}

uint16_t Eeprom93C46::word(int address) const
{
    return address >= 0 && address < words ? mem_[static_cast<size_t>(address)] : 0;
}

void Eeprom93C46::lines(bool cs, bool sk, bool di)
{
    // Edges are found by comparing with the previous line levels, so these must be computed before
    // the levels are stored.
    const bool cs_rises = cs && !cs_, cs_falls = !cs && cs_;
    const bool sk_rises = sk && !sk_;
    cs_ = cs;
    sk_ = sk;
    di_ = di;
    // A CS fall ends the instruction and takes no clock on the same write.
    if (cs_falls) {
        chip_deselected();
        return;
    }
    if (cs_rises) {
        phase_ = Phase::idle;
        // Selecting the chip during a programming cycle puts the busy status on DO straight away.
        out_ = busy_ ? Out::status : Out::floating;
    }
    if (cs_ && sk_rises)
        rising_edge();
}

bool Eeprom93C46::data_out() const
{
    if (!cs_)
        return true; // floating, pulled high
    switch (out_) {
    case Out::data: return out_bit_;
    // DO is low while a cycle runs and high once it ends.
    case Out::status: return !busy_;
    case Out::floating: break;
    }
    return true;
}

void Eeprom93C46::status_read()
{
    // Each status read shortens the cycle: with 3 busy reads, `busy_left_` goes 3→2→1→0, and the
    // third call clears `busy_`.
    if (!busy_ || never_ready_)
        return;
    if (busy_left_ > 0)
        --busy_left_;
    if (busy_left_ == 0)
        busy_ = false;
}

void Eeprom93C46::rising_edge()
{
    switch (phase_) {
    case Phase::idle:
        if (!di_)
            return;  // zeros before the start bit are ignored
        if (busy_) { // the chip takes nothing; DO goes on showing busy
            ++counters_.refused_busy;
            say("EEPROM instruction refused: a programming cycle is running");
            phase_ = Phase::ignoring;
            return;
        }
        out_ = Out::floating; // the start bit ends the status display
        phase_ = Phase::instruction;
        bits_ = 0;
        shift_ = 0;
        return;
    case Phase::instruction:
        // Bits come in MSB first; for example, 1,0,0,0,0,1,0,1 gives shift_ 0x85, which is opcode
        // 2 (READ) at address 5.
        shift_ = (shift_ << 1) | (di_ ? 1u : 0u);
        if (++bits_ == instruction_bits) {
            opcode_ = static_cast<uint8_t>(shift_ >> 6);
            address_ = static_cast<uint8_t>(shift_ & 0x3f);
            instruction_taken();
        }
        return;
    case Phase::data:
        // Data is also MSB first; after 16 bits the phase is complete and further clocks are
        // ignored.
        data_ = static_cast<uint16_t>((data_ << 1) | (di_ ? 1u : 0u));
        if (++bits_ == 16)
            phase_ = Phase::complete;
        return;
    case Phase::reading: {
        // The first clock gives bit 15 of the addressed word, in place of the dummy 0. After 16
        // bits the output moves on to the next word and wraps from 63 to 0.
        const size_t at = (address_ + out_bits_ / 16) % words;
        out_bit_ = (mem_[at] >> (15 - out_bits_ % 16)) & 1;
        ++out_bits_;
        return;
    }
    case Phase::complete:
    case Phase::ignoring: return; // further clocks do nothing
    }
}

void Eeprom93C46::instruction_taken()
{
    // Complete is the default, so ERASE, EWEN, EWDS and ERAL take no further bits.
    phase_ = Phase::complete;
    if (opcode_ == op_read) {
        phase_ = Phase::reading;
        out_ = Out::data;
        out_bit_ = false; // the dummy 0
        out_bits_ = 0;
    } else if (opcode_ == op_write) {
        phase_ = Phase::data;
        bits_ = 0;
        data_ = 0;
    } else if (opcode_ == op_special) {
        // Special instructions are chosen by address bits 5-4: 3 enables writing, 0 disables it, 1
        // (WRAL) needs 16 data bits, and 2 (ERAL) waits for CS to fall.
        switch (address_ >> 4) {
        case 3:
            enabled_ = true; // EWEN
            break;
        case 0:
            enabled_ = false; // EWDS
            break;
        case 1: // WRAL
            phase_ = Phase::data;
            bits_ = 0;
            data_ = 0;
            break;
        default: // ERAL, at CS low
            break;
        }
    }
}

void Eeprom93C46::chip_deselected()
{
    const Phase phase = phase_;
    phase_ = Phase::idle;
    out_ = Out::floating;
    if (phase == Phase::instruction || phase == Phase::data) {
        ++counters_.aborted;
        // The counts include the start bit: CS falling after 5 data bits reports "14 of 25 bits".
        const int taken = phase == Phase::instruction ? 1 + bits_ : 1 + instruction_bits + bits_;
        const int whole =
            phase == Phase::instruction ? 1 + instruction_bits : 1 + instruction_bits + 16;
        say("EEPROM instruction abandoned: CS fell after " + std::to_string(taken) + " of " +
            std::to_string(whole) + " bits");
        return;
    }
    // Only a complete instruction programs; reading, idle or ignoring phases end silently.
    if (phase != Phase::complete)
        return;
    if (opcode_ == op_write)
        program("WRITE " + hex4(data_) + " to word " + hex2(address_));
    else if (opcode_ == op_erase)
        program("ERASE of word " + hex2(address_));
    else if (opcode_ == op_special && (address_ >> 4) == 2)
        program("ERAL");
    else if (opcode_ == op_special && (address_ >> 4) == 1)
        program("WRAL " + hex4(data_));
}

void Eeprom93C46::program(const std::string &what)
{
    // A refused instruction changes neither memory nor the busy state.
    if (!enabled_) {
        ++counters_.refused_disabled;
        say("EEPROM " + what + " refused: writing is disabled (no EWEN)");
        return;
    }
    if (opcode_ == op_write)
        mem_[address_] = data_;
    else if (opcode_ == op_erase)
        mem_[address_] = 0xffff;
    else
        mem_.fill((address_ >> 4) == 2 ? 0xffff : data_);
    // A cycle of 0 reads ends at once unless never-ready is set, in which case it stays busy.
    busy_ = !(busy_reads_ == 0 && !never_ready_);
    busy_left_ = busy_reads_;
}

// ---- the module ----

AnalogModule::AnalogModule(uint8_t id) : Module(id)
{
    // EEPROM messages go into the module's own log.
    eeprom_.log = [this](const std::string &what) { note(what); };
}

double AnalogModule::full_scale(int gain)
{
    static constexpr double scale[gains] = {10.0, 5.0, 2.5, 1.25};
    return gain >= 0 && gain < gains ? scale[gain] : 0.0;
}

int32_t AnalogModule::count_of(double volts, int gain, double gain_error, int32_t offset_error)
{
    const double fs = full_scale(gain);
    if (fs == 0.0)
        return 0;
    // For example, 5 V at gain 0 (10 V full scale) with gain error 1.0 and offset 0 gives
    // round(0.5 × 8192) = 4096, clamped to the 14-bit count range.
    const double x = std::round(volts * gain_error / fs * 8192.0) + offset_error;
    return static_cast<int32_t>(std::clamp(x, double(min_count), double(max_count)));
}

void AnalogModule::set_input(int channel, double volts)
{
    if (channel >= 0 && channel < channels)
        inputs_[static_cast<size_t>(channel)] = volts;
}

double AnalogModule::input(int channel) const
{
    return channel >= 0 && channel < channels ? inputs_[static_cast<size_t>(channel)] : 0.0;
}

// Selection bits 0-2 give channel bits 0-2 and bit 7 gives bit 3, so 0x85 selects channel 13.
int AnalogModule::channel() const { return (selection_ & 7) | ((selection_ >> 4) & 8); }

void AnalogModule::settle() const
{
    // Applied lazily on every access, so a finished conversion is stored as the result before
    // anything reads it.
    if (running_ && !never_ready_ && left_ == 0) {
        running_ = false;
        ready_ = true;
        result_ = pending_;
        ++counters_.conversions;
    }
}

void AnalogModule::start_conversion()
{
    // Settling first means a conversion that has just finished is counted rather than reported as
    // restarted.
    settle();
    if (running_) {
        ++counters_.restarted;
        note("conversion restarted before it was ready");
    }
    const int32_t count = count_of(input(channel()), gain(), gain_error_, offset_error_);
    // The count sits in the top 14 bits of the 16-bit result: 4096 becomes 0x4000, and -1 wraps to
    // 0xfffc.
    pending_ = static_cast<uint16_t>(static_cast<uint32_t>(count) << 2);
    running_ = true;
    ready_ = false;
    // With 0 reads, the next access makes the result ready.
    left_ = conversion_reads_;
}

uint8_t AnalogModule::status() const
{
    settle();
    // With 2 conversion reads, the first two status reads count `left_` down to 0 and still show
    // not ready; the third settles and shows ready.
    if (running_ && !never_ready_)
        --left_;
    return static_cast<uint8_t>((ready_ ? ready_bit : 0) | (eeprom_.data_out() ? do_bit : 0));
}

uint32_t AnalogModule::read(uint32_t reg) const
{
    if (reg == 1 || reg == 2) {
        settle();
        // Reading early returns the previous result, not the pending one.
        if (running_) {
            ++counters_.early_reads;
            note("result register " + std::to_string(reg) +
                 " read before the conversion was ready: the previous result");
        }
        return reg == 1 ? result_ & 0xff : result_ >> 8;
    }
    if (reg == 3) {
        const uint8_t value = status();
        // The status is taken before the EEPROM countdown, so the read that ends a cycle still
        // shows busy and the next one shows ready.
        eeprom_.status_read();
        return value;
    }
    return Module::read(reg);
}

void AnalogModule::write(uint32_t reg, uint32_t value)
{
    const auto byte = static_cast<uint8_t>(value);
    switch (reg) {
    case 0: {
        // The EEPROM lines are set before the conversion starts, so a single write can both clock
        // the EEPROM and start a conversion.
        const bool falls = (control_ & start_bit) && !(byte & start_bit);
        control_ = byte;
        eeprom_.lines(byte & cs_bit, byte & sk_bit, byte & di_bit);
        if (falls)
            start_conversion();
        return;
    }
    case 1:
        selection_ = byte;
        // The byte is stored even with bits 5-6 set; it is only counted and noted.
        if (byte & 0x60) {
            ++counters_.bad_selections;
            note("selection " + hex2(byte) + " has bits 5-6 set (not wired)");
        }
        return;
    // Registers 2 and 3 set the low and high LED bytes separately.
    case 2: leds_ = static_cast<uint16_t>((leds_ & 0xff00) | byte); return;
    case 3: leds_ = static_cast<uint16_t>((leds_ & 0x00ff) | byte << 8); return;
    default: Module::write(reg, value);
    }
}

std::string AnalogModule::computed_register(uint32_t reg) const
{
    if (reg == 1 || reg == 2)
        return "register " + std::to_string(reg) + " is the module's conversion result";
    if (reg == 3)
        return "register 3 is the module's status";
    return Module::computed_register(reg);
}

std::unique_ptr<Module> make_analog_module(uint8_t id)
{
    namespace cat = slotio::catalogue;
    // Only catalogue rows of type analog input with model 31 get a module; any other id gives
    // nullptr.
    return cat::id_row(id).type == cat::analog_input && cat::id_row(id).model == 31
               ? std::make_unique<AnalogModule>(id)
               : nullptr;
}

} // namespace pacsim
