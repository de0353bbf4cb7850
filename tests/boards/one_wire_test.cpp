// Board 5's serial number over its 1-Wire line: the CRC-8, the waits, and
// plat5_Fetch_ID against the simulated DS2502 on the virtual clock.
#include "boards/one_wire.h"
#include "os/os.h"
#include "sim/model/ds2502.h"
#include "support/replaced_ops.h"
#include "support/service_fixture.h"

#include <array>
#include <utility>
#include <vector>

using namespace slotio_test;
using pacsim::Ds2502;
using pacsim::PortEntry;

namespace {

using Bytes = std::array<unsigned char, 8>;

constexpr Bytes good_rom = {0x02, 0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00, 0xA2};
constexpr Bytes refused = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
constexpr Bytes untouched = {0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A};

Ds2502::Rom as_rom(const Bytes &b)
{
    Ds2502::Rom r{};
    for (size_t i = 0; i < b.size(); ++i)
        r[i] = b[i];
    return r;
}

TEST(OneWireCrc, KnownRomPassesAndEveryFlippedBitFails)
{
    EXPECT_EQ(slotio::crc8_maxim(good_rom.data(), good_rom.size()), 0);
    // The CRC of the first seven bytes is the eighth.
    EXPECT_EQ(slotio::crc8_maxim(good_rom.data(), 7), 0xA2);
    for (size_t byte = 0; byte < 8; ++byte)
        for (int bit = 0; bit < 8; ++bit) {
            Bytes b = good_rom;
            b[byte] = static_cast<unsigned char>(b[byte] ^ (1u << bit));
            EXPECT_NE(slotio::crc8_maxim(b.data(), b.size()), 0) << byte << ":" << bit;
        }
}

TEST(OneWireCrc, AgreesWithTheModelsCrcOnOtherRoms)
{
    const Bytes roms[] = {{0x09, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0},
                          {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0},
                          {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0}};
    for (const Bytes &r : roms) {
        const uint8_t model = Ds2502::crc8(r.data(), 7);
        EXPECT_EQ(slotio::crc8_maxim(r.data(), 7), model);
        Bytes whole = r;
        whole[7] = model;
        EXPECT_EQ(slotio::crc8_maxim(whole.data(), whole.size()), 0);
    }
    EXPECT_EQ(slotio::crc8_maxim(nullptr, 0), 0);
}

// Which sleep the waits went through, and for how long.
struct Sleep {
    bool nano;
    long amount; // nanoseconds or microseconds
    bool operator==(const Sleep &) const = default;
};
std::vector<Sleep> sleeps;

void counting_sleeps(slotio::os::Ops &ops)
{
    ops.nanosleep = [](const struct timespec *req, struct timespec *rem) {
        sleeps.push_back({true, req->tv_sec * 1000000000L + req->tv_nsec});
        return ReplacedOps::inner().nanosleep(req, rem);
    };
    ops.usleep = [](unsigned int us) {
        sleeps.push_back({false, static_cast<long>(us)});
        return ReplacedOps::inner().usleep(us);
    };
}

class OneWire : public ServiceTest {
  protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        sleeps.clear();
    }
    Bytes buffer = untouched;
    int fetch() { return plat5_Fetch_ID(buffer.data()); }
};

TEST_F(OneWire, Delay1usSleepsNanoUpToNineMicrosecondsAndUsleepAbove)
{
    board(5);
    struct Case {
        unsigned count;
        Sleep sleep;
    };
    const Case cases[] = {{0, {true, 0}},
                          {1, {true, 1000}},
                          {9, {true, 9000}},
                          {10, {false, 10}},
                          {60, {false, 60}},
                          {480, {false, 480}},
                          {4000000000u, {false, 4000000000L}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        sleeps.clear();
        {
            ReplacedOps counting(counting_sleeps);
            delay1us(c.count);
        }
        EXPECT_EQ(sleeps, std::vector<Sleep>{c.sleep});
    }
}

TEST_F(OneWire, ReadsTheChipsRomExactly)
{
    const Bytes roms[] = {good_rom,
                          {0x09, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x00},
                          {0x89, 0xFF, 0x00, 0x80, 0x7F, 0x55, 0xAA, 0x00}};
    for (Bytes rom : roms) {
        rom[7] = Ds2502::crc8(rom.data(), 7);
        next_case(5, [&](pacsim::Controller &c) { c.board.serial_rom = as_rom(rom); });
        buffer = untouched;
        EXPECT_EQ(fetch(), 0);
        EXPECT_EQ(buffer, rom);
        const Ds2502 &chip = controller.ports().one_wire();
        EXPECT_EQ(chip.resets(), 1);
        EXPECT_EQ(chip.commands(), 1);
        EXPECT_EQ(chip.last_command(), 0x33);
        EXPECT_EQ(chip.read_slots(), 64);
        EXPECT_EQ(chip.unreadable_slots(), 0);
        // And again in the same process.
        buffer = untouched;
        EXPECT_EQ(fetch(), 0);
        EXPECT_EQ(buffer, rom);
    }
}

TEST_F(OneWire, WaitsAsLongAsTheReadIsTimed)
{
    board(5);
    {
        ReplacedOps counting(counting_sleeps);
        ASSERT_EQ(fetch(), 0);
    }
    long us = 0;
    int presence_polls = 0;
    for (const Sleep &s : sleeps) {
        us += s.nano ? s.amount / 1000 : s.amount;
        presence_polls += s.nano && s.amount == 1000;
    }
    // 480 + 70 + the presence polls + 400, then eight write slots (1 + 5 + 60
    // for a 1, 1 + 60 for a 0) and 64 read slots of 5 + 60.
    EXPECT_EQ(us, 480 + 70 + (presence_polls - 8) + 400 + 4 * 66 + 4 * 61 + 64 * 65);
    // The chip's presence pulse outlasts the 70 us wait.
    EXPECT_GT(presence_polls - 8, 0);
}

TEST_F(OneWire, AnAbsentChipReadsAllOnesAndIsRefused)
{
    next_case(
        5, [](pacsim::Controller &c) { c.board.serial_fault = pacsim::OneWireFault::no_presence; });
    EXPECT_EQ(fetch(), -1);
    EXPECT_EQ(buffer, refused);
}

TEST_F(OneWire, ALineStuckLowGivesUpAfter4096WaitsWithTheBufferUntouched)
{
    next_case(
        5, [](pacsim::Controller &c) { c.board.serial_fault = pacsim::OneWireFault::stuck_low; });
    {
        ReplacedOps counting(counting_sleeps);
        EXPECT_EQ(fetch(), -1);
    }
    EXPECT_EQ(buffer, untouched);
    // 480, 70, then the one-microsecond waits of the presence loop.
    ASSERT_EQ(sleeps.size(), 2u + 4096u);
    EXPECT_EQ(sleeps[0], (Sleep{false, 480}));
    EXPECT_EQ(sleeps[1], (Sleep{false, 70}));
    for (size_t i = 2; i < sleeps.size(); ++i)
        ASSERT_EQ(sleeps[i], (Sleep{true, 1000}));
    // The byte saved before the reset, then a read before the first wait and
    // one after each wait.
    int reads = 0;
    for (const PortEntry &e : sim().ports)
        reads += e.kind == PortEntry::in && e.port == 0x7C;
    EXPECT_EQ(reads, 1 + 1 + 4096);
}

// The data port reads the line low for the first `forced_low` reads after
// the byte saved before the reset, whatever the line does; the reads after
// them show the line as it is.
int data_reads = 0;
int forced_low = 0;
void line_held_low(slotio::os::Ops &ops)
{
    ops.port_in = [](unsigned short port) {
        const unsigned char value = ReplacedOps::inner().port_in(port);
        if (port != 0x7C || data_reads++ == 0 || data_reads - 1 > forced_low)
            return value;
        return static_cast<unsigned char>(value & ~1u);
    };
}

TEST_F(OneWire, TheReadAfterTheLastPresenceWaitStillCounts)
{
    struct Case {
        int low_reads;
        int result;
    };
    // 4096 low reads: the read after the 4096th wait finds the line high.
    // 4097: the line is still low there and the chip counts as absent.
    const Case cases[] = {{4096, 0}, {4097, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.low_reads);
        next_case(5);
        sleeps.clear();
        data_reads = 0;
        forced_low = c.low_reads;
        buffer = untouched;
        {
            ReplacedOps held([](slotio::os::Ops &ops) {
                counting_sleeps(ops);
                line_held_low(ops);
            });
            EXPECT_EQ(fetch(), c.result);
        }
        EXPECT_EQ(buffer, c.result == 0 ? Bytes(controller.ports().one_wire().rom()) : untouched);
        ASSERT_GE(sleeps.size(), 2u);
        EXPECT_EQ(sleeps[1], (Sleep{false, 70}));
        size_t waits = 0;
        while (2 + waits < sleeps.size() && sleeps[2 + waits] == Sleep{true, 1000})
            ++waits;
        EXPECT_EQ(waits, 4096u);
    }
}

TEST_F(OneWire, ABadCrcOrAZeroSumIsRefused)
{
    Bytes bad_crc = good_rom;
    bad_crc[7] ^= 0x01;
    Bytes flipped_serial = good_rom;
    flipped_serial[3] ^= 0x40;
    // Eight zero bytes (a line held low through the read) have CRC 0 but sum
    // to 0.
    const Bytes zeros{};
    for (const Bytes &rom : {bad_crc, flipped_serial, zeros}) {
        next_case(5, [&](pacsim::Controller &c) { c.board.serial_rom = as_rom(rom); });
        buffer = untouched;
        EXPECT_EQ(fetch(), -1);
        EXPECT_EQ(buffer, refused);
    }
    EXPECT_EQ(slotio::crc8_maxim(zeros.data(), zeros.size()), 0);
}

TEST_F(OneWire, KeepsTheOtherBitsOfBothPorts)
{
    // The rotary switch's pins read low on bits 2, 3, 6 and 7; set the other
    // direction bits before the read.
    for (unsigned dir : {0x00u, 0xF0u, 0x0Eu, 0xFFu}) {
        next_case(5, [](pacsim::Controller &c) { c.board.rotary = 0x5; });
        slotio::os::port::iopl(3);
        slotio::os::port::out(static_cast<unsigned char>(dir), 0x9C);
        slotio::os::port::out(0xA4, 0x7C);
        const unsigned data = slotio::os::port::in(0x7C);
        sim().clear();
        ASSERT_EQ(fetch(), 0);
        EXPECT_EQ(buffer, good_rom);
        EXPECT_EQ(slotio::sndir_buf, dir);
        EXPECT_EQ(slotio::sndata_buf & 0xFE, data & 0xFE);
        for (const auto &[port, value] : sim().port_writes()) {
            SCOPED_TRACE(port);
            ASSERT_TRUE(port == 0x7C || port == 0x9C);
            EXPECT_EQ(value & 0xFE, (port == 0x9C ? dir : data) & 0xFE);
        }
    }
}

TEST_F(OneWire, NullBufferOrRefusedPrivilegeTouchesNoPort)
{
    board(5);
    EXPECT_EQ(plat5_Fetch_ID(nullptr), -1);
    EXPECT_TRUE(sim().ports.empty());

    next_case(5, [](pacsim::Controller &c) { c.board.port_privilege = false; });
    testing::internal::CaptureStderr();
    EXPECT_EQ(fetch(), -1);
    EXPECT_EQ(fetch(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "iopl: Operation not permitted\n");
    EXPECT_EQ(buffer, untouched);
    ASSERT_EQ(sim().ports.size(), 2u);
    for (const PortEntry &e : sim().ports)
        EXPECT_EQ(e.kind, PortEntry::iopl);
    EXPECT_EQ(controller.ports().one_wire().resets(), 0);
}

TEST_F(OneWire, AWriteSlotOnItsOwnRaisesThePrivilegeFirst)
{
    board(5);
    DS2502_DAT(1);
    DS2502_DAT(0);
    EXPECT_EQ(controller.unprivileged_port_accesses, 0u);
    ASSERT_FALSE(sim().ports.empty());
    EXPECT_EQ(sim().ports.front().kind, PortEntry::iopl);
    for (const PortEntry &e : sim().ports)
        EXPECT_EQ(e.refused, "") << std::hex << e.port;
    // Nothing saved yet: only bit 0 of either port is ever set. Each slot
    // drives the line high, pulls it low and releases it.
    const std::vector<std::pair<unsigned, unsigned>> slot = {
        {0x7C, 1}, {0x9C, 1}, {0x7C, 0}, {0x9C, 0}};
    std::vector<std::pair<unsigned, unsigned>> two_slots = slot;
    two_slots.insert(two_slots.end(), slot.begin(), slot.end());
    EXPECT_EQ(sim().port_writes(), two_slots);

    next_case(5, [](pacsim::Controller &c) { c.board.port_privilege = false; });
    testing::internal::CaptureStderr();
    DS2502_DAT(1);
    DS2502_DAT(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "iopl: Operation not permitted\n");
    EXPECT_EQ(controller.unprivileged_port_accesses, 0u);
    ASSERT_EQ(sim().ports.size(), 2u);
    for (const PortEntry &e : sim().ports)
        EXPECT_EQ(e.kind, PortEntry::iopl);
}

// A host whose 5 us waits take 60 us: its 1 bits arrive as 0s, so the chip
// never hears Read ROM, and its read slots would be sampled after the chip
// let go of the line anyway.
void slow_waits(slotio::os::Ops &ops)
{
    ops.nanosleep = [](const struct timespec *req, struct timespec *rem) {
        const struct timespec longer = {0, req->tv_nsec == 5000 ? 60000 : req->tv_nsec};
        return ReplacedOps::inner().nanosleep(&longer, rem);
    };
}

TEST_F(OneWire, AHostWaitingTooLongReadsNoSerialNumber)
{
    board(5);
    {
        ReplacedOps slow(slow_waits);
        EXPECT_EQ(fetch(), -1);
    }
    EXPECT_EQ(buffer, refused);
    const Ds2502 &chip = controller.ports().one_wire();
    EXPECT_EQ(chip.resets(), 1);
    EXPECT_EQ(chip.commands(), 1);
    EXPECT_EQ(chip.last_command(), 0x00);
    EXPECT_EQ(chip.read_slots(), 0);
}

} // namespace
