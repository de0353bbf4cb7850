/*
 * Models the fixture's registers. attach points it at the shared BackplaneLines, its slot and an
 * interrupt callback. After that, writes to register 1 set this slot's bit in the shared interrupt
 * and trigger masks and count rising interrupt edges. Register 1 reads build the pins from the
 * shared lines and the backplane's wave. Before attach, lines_ points at own_lines_ with slot 1,
 * so writes only change that private copy. Faults from set_faults override what reads and the
 * trigger mask show, and can swallow one pulse.
 */
#include "sim/kinds/test_fixture/test_fixture_module.h"

#include "slot/module_catalogue.h"

namespace pacsim {

void TestFixture::attach(const BackplaneDevice &backplane, BackplaneLines &lines, int slot,
                         std::function<bool()> raise)
{
    backplane_ = &backplane;
    lines_ = &lines;
    slot_ = slot;
    raise_ = std::move(raise);
    // Its lines show in the slot it now sits in.
    const auto bit = static_cast<uint8_t>(1u << (slot - 1));
    // Carries whatever was driven before attach into the lines it now shares.
    lines_->interrupt =
        (drive_ & interrupt_bit) ? lines_->interrupt | bit : lines_->interrupt & ~bit;
    lines_->trigger = trigger_high() ? lines_->trigger | bit : lines_->trigger & ~bit;
}

bool TestFixture::trigger_high() const
{
    // A stuck fault wins over the written trigger bit.
    if (faults_.trigger != Stuck::no)
        return faults_.trigger == Stuck::high;
    return (drive_ & trigger_bit) != 0;
}

uint32_t TestFixture::pins() const
{
    // Reset counts as asserted only at exactly 0xff, and an idle_pin fault keeps the chosen pin
    // released.
    const bool reset = lines_->reset_drive == 0xff && faults_.idle_pin != Pin::reset;
    const bool start1 = (lines_->start_drive & 1) && faults_.idle_pin != Pin::start1;
    const bool start2 = (lines_->start_drive & 2) && faults_.idle_pin != Pin::start2;
    // With no backplane attached, the timer pin reads low.
    bool timer = backplane_ && backplane_->wave_level();
    if (faults_.timer != Stuck::no)
        timer = faults_.timer == Stuck::high;
    // Reset released, start1 driven and the wave high give 2 | 0x08 | 0x20 = 0x2A.
    return (reset ? 1u : 2u) | (start1 ? 0x08u : 0u) | (start2 ? 0x10u : 0u) | (timer ? 0x20u : 0u);
}

uint32_t TestFixture::refuse(const std::string &what) const
{
    // counters_ is mutable so that const reads can count refusals.
    ++counters_.refused;
    note(what + " refused: the test fixture has no such register");
    return 0;
}

uint32_t TestFixture::read(uint32_t reg) const
{
    switch (reg) {
    case 0: return Module::read(reg);
    case pins_reg: return pins();
    // Only the low byte of the edge count is shown; it reads 0 before attach.
    case edges_reg: return backplane_ ? backplane_->wave_edges() & 0xff : 0;
    case pattern_reg: return pattern_;
    // The cast keeps the low 8 bits of the promoted complement, so 0x55 reads back as 0xAA.
    case complement_reg: return faults_.no_complement ? pattern_ : uint8_t(~pattern_);
    default: return refuse("read of register " + std::to_string(reg));
    }
}

void TestFixture::write(uint32_t reg, uint32_t value)
{
    if (reg == pattern_reg) {
        pattern_ = static_cast<uint8_t>(value);
        return;
    }
    if (reg != pins_reg) {
        refuse("write of register " + std::to_string(reg));
        return;
    }
    // Only bits 1, 2 and 7 may be set. 0x06 passes, while 0x01 is refused and leaves drive_
    // unchanged.
    if (value & ~(interrupt_bit | trigger_bit | wide_bit)) {
        ++counters_.refused;
        note("register 1 written " + std::to_string(value) +
             " refused: the fixture takes bit 1 (interrupt), bit 2 (trigger) and bit 7");
        return;
    }
    // The old drive_ is compared before it is overwritten, so writing 0x02 twice makes one pulse.
    const bool rising = (value & interrupt_bit) && !(drive_ & interrupt_bit);
    drive_ = static_cast<uint8_t>(value);
    const auto bit = static_cast<uint8_t>(1u << (slot_ - 1));
    lines_->interrupt =
        (value & interrupt_bit) ? lines_->interrupt | bit : lines_->interrupt & ~bit;
    // trigger_high is used so that a stuck fault overrides the written trigger bit.
    lines_->trigger = trigger_high() ? lines_->trigger | bit : lines_->trigger & ~bit;
    if (!rising)
        return;
    ++counters_.pulses;
    // pulses is incremented first, so drop_pulse 1 matches the first pulse and 0 never matches.
    // Only that one pulse is lost.
    if (faults_.drop_pulse == counters_.pulses) {
        ++counters_.dropped;
        note("interrupt pulse " + std::to_string(counters_.pulses) + " dropped (fault)");
        return;
    }
    // raise_ is empty before attach, and raised counts only the calls that return true.
    if (raise_ && raise_())
        ++counters_.raised;
}

uint32_t TestFixture::read16(uint32_t reg) const
{
    // Register 2 is the only 16-bit register; any other gives refuse's 0.
    return reg == word_reg ? word_ : refuse("16-bit read of register " + std::to_string(reg));
}

void TestFixture::write16(uint32_t reg, uint32_t value)
{
    if (reg == word_reg)
        word_ = static_cast<uint16_t>(value);
    else
        refuse("16-bit write of register " + std::to_string(reg));
}

std::string TestFixture::computed_register(uint32_t reg) const
{
    switch (reg) {
    case 0: return Module::computed_register(reg);
    case pins_reg: return "register 1 shows the fixture's pins";
    case edges_reg: return "register 4 counts the timer's level changes";
    case word_reg:
    case pattern_reg:
    case complement_reg: return "registers 2, 0x555 and 0x2AA hold what a program writes";
    default: return "the test fixture has no register " + std::to_string(reg);
    }
}

void TestFixture::set_faults(const Faults &faults)
{
    faults_ = faults;
    const auto bit = static_cast<uint8_t>(1u << (slot_ - 1));
    // Only the trigger mask depends on faults; the pins and the timer are computed on each read.
    lines_->trigger = trigger_high() ? lines_->trigger | bit : lines_->trigger & ~bit;
}

std::unique_ptr<Module> make_test_fixture_module(uint8_t id)
{
    namespace cat = slotio::catalogue;
    // Null unless the catalogue row for this ID is a test fixture.
    return cat::id_row(id).type == cat::test_fixture ? std::make_unique<TestFixture>(id) : nullptr;
}

} // namespace pacsim
