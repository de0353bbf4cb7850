/*
 * Models the chip's side of the 1-Wire line as a state machine driven by host_drives_low edges. A
 * falling edge starts a slot and, in the ROM state, may schedule a pull for a 0 bit. A rising edge
 * measures how long the line was low and decides between a reset, a command bit and an unreadable
 * slot. The chip's pulls are held as one [pull_from_, pull_until_) interval, so each new pull
 * replaces the last.
 */
#include "sim/model/ds2502.h"

namespace pacsim {

uint8_t Ds2502::crc8(const uint8_t *bytes, size_t size)
{
    uint8_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc = static_cast<uint8_t>(crc ^ bytes[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint8_t>((crc >> 1) ^ 0x8C)
                            : static_cast<uint8_t>(crc >> 1);
    }
    return crc;
}

Ds2502::Rom Ds2502::rom_of(uint8_t family, const std::array<uint8_t, 6> &serial)
{
    Rom rom{};
    rom[0] = family;
    for (size_t i = 0; i < serial.size(); ++i)
        rom[i + 1] = serial[i];
    rom[7] = crc8(rom.data(), 7);
    return rom;
}

bool Ds2502::pulls_low(int64_t now) const
{
    if (fault_ == Fault::stuck_low)
        return true;
    return now >= pull_from_ && now < pull_until_;
}

void Ds2502::host_drives_low(bool low, int64_t now)
{
    // Repeating the same level is ignored, so fell_at_ keeps the first falling edge.
    if (low == host_low_)
        return;
    host_low_ = low;
    if (low) {
        fell_at_ = now;
        slot_began(now);
    } else {
        slot_ended(now - fell_at_, now);
    }
}

void Ds2502::slot_began(int64_t now)
{
    if (fault_ != Fault::none || state_ != State::rom)
        return;
    // A read slot: the chip answers the next ROM bit, least significant first.
    const int bit = (rom_[static_cast<size_t>(bits_ / 8)] >> (bits_ % 8)) & 1;
    if (bit == 0) {
        pull_from_ = now;
        pull_until_ = now + read_zero_us;
    }
    ++read_slots_;
    if (++bits_ == 64)
        state_ = State::idle;
}

void Ds2502::slot_ended(int64_t low_us, int64_t now)
{
    if (fault_ != Fault::none)
        return;
    // The reset test comes before the state test, so a reset works from any state. A release at
    // 1000 us after 500 us low gives presence from 1030 to 1150.
    if (low_us >= reset_min_us) {
        ++resets_;
        pull_from_ = now + presence_delay_us;
        pull_until_ = pull_from_ + presence_us;
        state_ = State::command;
        command_ = 0;
        bits_ = 0;
        return;
    }
    if (state_ != State::command)
        return;
    // A slot held 15 to 59 us, for example 20 us, is unreadable.
    if (low_us >= write_one_max_us && low_us < write_zero_min_us) {
        ++unreadable_slots_;
        state_ = State::idle;
        return;
    }
    if (low_us < write_one_max_us)
        command_ = static_cast<uint8_t>(command_ | 1u << bits_);
    if (++bits_ < 8)
        return;
    ++commands_;
    bits_ = 0;
    // Read ROM needs the slots 1,1,0,0,1,1,0,0 in time order. command_ is kept afterwards so
    // last_command can report it.
    state_ = command_ == read_rom ? State::rom : State::idle;
}

} // namespace pacsim
