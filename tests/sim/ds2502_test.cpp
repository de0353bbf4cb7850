// The DS2502 model on its own: the reset and presence pulse, write slots
// told apart by how long the host holds the line low, and read slots
// answered from the ROM, each on explicit times.
#include "sim/model/ds2502.h"

#include <gtest/gtest.h>

using pacsim::Ds2502;

namespace {

// A host on the line, keeping its own time in microseconds.
struct Host {
    Ds2502 &chip;
    int64_t now = 1'000'000;

    void low(int64_t us)
    {
        chip.host_drives_low(true, now);
        now += us;
        chip.host_drives_low(false, now);
    }
    bool line_high() const { return !chip.pulls_low(now); }
    void reset()
    {
        low(480);
        now += 70;
    }
    void write_bit(int bit)
    {
        low(bit ? 5 : 60);
        now += bit ? 60 : 1;
    }
    void write_byte(uint8_t byte)
    {
        for (int i = 0; i < 8; ++i)
            write_bit((byte >> i) & 1);
    }
    // A read slot sampled `sample_us` after it begins.
    int read_bit(int64_t sample_us)
    {
        const int64_t start = now;
        low(0);
        now = start + sample_us;
        const int bit = line_high();
        now = start + 65;
        return bit;
    }
    Ds2502::Rom read_rom(int64_t sample_us)
    {
        Ds2502::Rom rom{};
        for (int i = 0; i < 64; ++i)
            rom[static_cast<size_t>(i / 8)] |= static_cast<uint8_t>(read_bit(sample_us) << (i % 8));
        return rom;
    }
};

const Ds2502::Rom rom = Ds2502::rom_of(0x89, {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA});

TEST(Ds2502, RomCarriesItsCrc)
{
    const Ds2502::Rom known = Ds2502::rom_of(0x02, {0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00});
    EXPECT_EQ(known[7], 0xA2);
    EXPECT_EQ(Ds2502::crc8(known.data(), known.size()), 0);
}

TEST(Ds2502, PresencePulseFollowsAResetOnly)
{
    struct Case {
        int64_t low_us;
        bool presence;
    };
    for (const Case &c : {Case{479, false}, Case{480, true}, Case{960, true}, Case{60, false}}) {
        SCOPED_TRACE(c.low_us);
        Ds2502 chip;
        Host host{chip};
        host.low(c.low_us);
        const int64_t released = host.now;
        // Sampled through the 300 us after the release, the line is low exactly
        // from 30 to 150 us with a presence pulse, never without.
        for (int64_t t = 0; t < 300; ++t) {
            host.now = released + t;
            const bool low = t >= Ds2502::presence_delay_us &&
                             t < Ds2502::presence_delay_us + Ds2502::presence_us;
            ASSERT_EQ(!host.line_high(), c.presence && low) << t;
        }
        EXPECT_EQ(chip.resets(), c.presence ? 1 : 0);
    }
}

TEST(Ds2502, WriteSlotsAreDecodedByTheirLowTime)
{
    struct Case {
        int64_t low_us;
        int bit; // -1: the chip cannot read the slot
    };
    const Case cases[] = {{0, 1},   {1, 1},  {14, 1},  {15, -1}, {30, -1},
                          {59, -1}, {60, 0}, {120, 0}, {479, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.low_us);
        Ds2502 chip;
        Host host{chip};
        host.reset();
        host.now += 400;
        // Seven known bits of Read ROM, then the bit under test in bit 7.
        for (int i = 0; i < 7; ++i)
            host.write_bit((0x33 >> i) & 1);
        host.low(c.low_us);
        host.now += 60;
        if (c.bit < 0) {
            EXPECT_EQ(chip.unreadable_slots(), 1);
            EXPECT_EQ(chip.commands(), 0);
        } else {
            EXPECT_EQ(chip.commands(), 1);
            EXPECT_EQ(chip.last_command(), 0x33 | c.bit << 7);
        }
    }
}

TEST(Ds2502, ReadRomAnswersEachBitWithinItsSlot)
{
    Ds2502 chip;
    chip.set_rom(rom);
    Host host{chip};
    host.reset();
    host.now += 400;
    host.write_byte(0x33);
    EXPECT_EQ(host.read_rom(5), rom);
    EXPECT_EQ(chip.read_slots(), 64);
    // After 64 slots the chip is silent until the next reset.
    EXPECT_EQ(host.read_bit(5), 1);
    EXPECT_EQ(chip.read_slots(), 64);
    // A second reset reads it again; sampling anywhere up to 30 us works.
    host.reset();
    host.now += 400;
    host.write_byte(0x33);
    EXPECT_EQ(host.read_rom(29), rom);
}

TEST(Ds2502, AHostSamplingLateReadsAllOnes)
{
    for (int64_t sample : {30, 60}) {
        Ds2502 chip;
        chip.set_rom(rom);
        Host host{chip};
        host.reset();
        host.now += 400;
        host.write_byte(0x33);
        Ds2502::Rom ones;
        ones.fill(0xFF);
        EXPECT_EQ(host.read_rom(sample), ones);
    }
}

TEST(Ds2502, OtherCommandsAndNoCommandLeaveTheLineAlone)
{
    for (uint8_t command : {0x00, 0xCC, 0xF0, 0x32}) {
        Ds2502 chip;
        chip.set_rom(Ds2502::Rom{}); // all zero bits: any answer would show
        Host host{chip};
        host.reset();
        host.now += 400;
        host.write_byte(command);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(host.read_bit(5), 1);
        EXPECT_EQ(chip.read_slots(), 0);
    }
    // Read slots without a reset first.
    Ds2502 chip;
    chip.set_rom(Ds2502::Rom{});
    Host host{chip};
    EXPECT_EQ(host.read_bit(5), 1);
}

TEST(Ds2502, Faults)
{
    Ds2502 absent;
    absent.set_fault(Ds2502::Fault::no_presence);
    Host a{absent};
    a.reset();
    for (int i = 0; i < 300; ++i, ++a.now)
        ASSERT_TRUE(a.line_high());
    EXPECT_EQ(absent.resets(), 0);

    Ds2502 stuck;
    stuck.set_fault(Ds2502::Fault::stuck_low);
    Host s{stuck};
    for (int i = 0; i < 10; ++i) {
        s.now += 1000;
        EXPECT_FALSE(s.line_high());
    }
}

} // namespace
