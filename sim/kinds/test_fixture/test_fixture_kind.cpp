// Slot test fixtures 4045: their faults.
#include "sim/kinds/module_kind.h"
#include "sim/kinds/test_fixture/test_fixture_module.h"

#include <cinttypes>
#include <cstdio>

namespace pacsim {
namespace {

using Stuck = TestFixture::Stuck;
using Pin = TestFixture::Pin;

// TestFixtureKind is the scenario-side description of a fixture. new_config makes an empty Faults
// inside a std::any, read_key fills one field per key, apply hands the finished set to the device,
// and show reports the device's live state.
class TestFixtureKind : public ModuleKind {
  public:
    std::string_view noun() const override { return "a test fixture 4045"; }
    std::vector<std::string_view> keys() const override
    {
        // read_key handles drop_pulse in its final else branch, so any key added here needs its
        // own branch placed before that else.
        return {"data_bus", "timer_pin", "idle_pin", "drop_pulse", "trigger_pin"};
    }
    bool holds(const Device &device) const override
    {
        // A pointer dynamic_cast gives null for any other device, and null converts to false.
        return dynamic_cast<const TestFixture *>(&device);
    }
    std::any new_config() const override { return TestFixture::Faults{}; }

    void read_key(const ScenarioReader &r, std::string_view key, const toml::node &node,
                  const std::string &full, std::any &config) const override
    {
        // The reference any_cast throws std::bad_any_cast unless config holds a
        // TestFixture::Faults, so config must come from new_config.
        auto &faults = std::any_cast<TestFixture::Faults &>(config);
        if (key == "data_bus") {
            // no_complement is the only data_bus fault, so the value just confirms it.
            if (r.string(node, full) != "no_complement")
                r.fail(&node, full, "expected \"no_complement\"");
            faults.no_complement = true;
        } else if (key == "timer_pin" || key == "trigger_pin") {
            const std::string v = r.string(node, full);
            // Both pins take the same two values. The ternary below picks the field: timer_pin =
            // "stuck_high" sets faults.timer to Stuck::high and leaves faults.trigger alone.
            if (v != "stuck_low" && v != "stuck_high")
                r.fail(&node, full, "expected \"stuck_low\" or \"stuck_high\"");
            (key == "timer_pin" ? faults.timer : faults.trigger) =
                v == "stuck_low" ? Stuck::low : Stuck::high;
        } else if (key == "idle_pin") {
            const std::string v = r.string(node, full);
            if (v == "reset")
                faults.idle_pin = Pin::reset;
            else if (v == "start1")
                faults.idle_pin = Pin::start1;
            else if (v == "start2")
                faults.idle_pin = Pin::start2;
            else
                r.fail(&node, full, "expected \"reset\", \"start1\" or \"start2\"");
        } else {
            // The range starts at 1 because 0 in Faults means no pulse is dropped. For example,
            // drop_pulse = 3 silences the third rising edge of the interrupt line.
            faults.drop_pulse = static_cast<uint64_t>(r.integer(node, full, 1, 1'000'000'000));
        }
    }

    void apply(const std::any &config, Device &device) const override
    {
        // The reference dynamic_cast throws std::bad_cast for a device that is not a TestFixture;
        // holds tells which devices fit.
        dynamic_cast<TestFixture &>(device).set_faults(
            std::any_cast<const TestFixture::Faults &>(config));
    }

    std::string show(const Device &device) const override
    {
        const auto &f = dynamic_cast<const TestFixture &>(device);
        const TestFixture::Counters &c = f.counters();
        // Reading through register 1 shows the pins as a program sees them, faults included, and
        // this register is never refused or counted.
        const uint32_t pins = f.read(TestFixture::pins_reg);
        char buf[256];
        // snprintf truncates rather than overruns if the text exceeds 256 bytes.
        std::snprintf(buf, sizeof buf,
                      " pins 0x%02x, pattern 0x%02x, word 0x%04x, interrupt line %s, %" PRIu64
                      " pulses, %" PRIu64 " signals sent, %" PRIu64 " dropped, trigger %s, %" PRIu64
                      " accesses refused",
                      pins, f.pattern(), f.word(),
                      f.drive() & TestFixture::interrupt_bit ? "high" : "low", c.pulses, c.raised,
                      c.dropped, f.trigger_high() ? "high" : "low", c.refused);
        const std::string faults = show_faults(f.faults());
        // The fault list is appended only when at least one fault is set.
        return faults.empty() ? buf : buf + (" (faults: " + faults + ")");
    }

  private:
    static std::string show_faults(const TestFixture::Faults &x)
    {
        std::string faults;
        auto add = [&faults](const std::string &what) {
            // The first entry goes in bare and later ones get ", " before them, as in "0x2AA does
            // not complement, timer pin stuck low".
            faults += (faults.empty() ? "" : ", ") + what;
        };
        if (x.no_complement)
            add("0x2AA does not complement");
        if (x.timer != Stuck::no)
            add(std::string("timer pin stuck ") + (x.timer == Stuck::high ? "high" : "low"));
        if (x.idle_pin != Pin::none)
            add(std::string(x.idle_pin == Pin::reset    ? "reset pins"
                            : x.idle_pin == Pin::start1 ? "first start pin"
                                                        : "second start pin") +
                " never driven");
        if (x.drop_pulse)
            add("drops interrupt pulse " + std::to_string(x.drop_pulse));
        if (x.trigger != Stuck::no)
            add(std::string("trigger pin stuck ") + (x.trigger == Stuck::high ? "high" : "low"));
        return faults;
    }
};

} // namespace

const ModuleKind &test_fixture_kind()
{
    // A function-local static is built once, on the first call, and every call returns that same
    // object.
    static const TestFixtureKind kind;
    return kind;
}

} // namespace pacsim
