/*
 * Turns a TOML scenario file into a Scenario, then puts that Scenario into a Controller.
 * load_scenario reads the text with size and text checks, parses it, and passes each top-level
 * table to its own reader; each reader checks keys and values through one ScenarioReader, which is
 * also what reports failures. The board is read first because the controller and backplane checks
 * build model devices from it. The Scenario keeps the controller in slot 0, modules in 1 to 8, the
 * backplane in 9 and the interrupt device in 10. apply then installs modules, registers, I2C chips
 * and SPI memories, and attach_memories afterwards gives the memories created there their backing
 * files.
 */
#include "sim/pacsim/scenario.h"

#include "sim/kinds/module_kind.h"
#include "sim/model/ds2502.h"

#include "sim/model/backplane_device.h"
#include "sim/model/controller_device.h"
#include "sim/model/modules.h"
#include "sim/pacsim/bounded_file.h"
#include "sim/pacsim/scenario_text.h"
#include "trace/request_names.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <linux/spi/spidev.h>
#include <sstream>
#include <toml++/toml.h>

namespace fs = std::filesystem;

namespace pacsim {
namespace {

// The longest name a remote module may answer.
constexpr size_t max_remote_name = 200;

// The longest CPU text a scenario may name (a board's is a few KB).
constexpr size_t max_cpuinfo_bytes = 1 << 20;

// A register number written as a key, decimal or hexadecimal with 0x,
// inside the slot's window.
bool parse_register(std::string_view key, uint32_t &reg)
{
    // Worked example: "0x1f" sets base 16 and leaves "1f", so reg is 31; "31" gives the same
    // register in decimal.
    int base = 10;
    if (key.starts_with("0x") || key.starts_with("0X")) {
        key.remove_prefix(2);
        base = 16;
    }
    // A bare "0x" prefix leaves nothing to convert and is refused here.
    if (key.empty())
        return false;
    // from_chars into an unsigned type takes no sign, so "-1" fails. A second "0x" after the
    // prefix also fails, and a value too large for uint32_t fails with an out-of-range error.
    const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), reg, base);
    // Trailing text such as "12abc" is refused by the end check even though "12" converts. The
    // number must also lie inside the device's register window.
    return ec == std::errc() && end == key.data() + key.size() && Device::in_window(reg);
}

// `model`: the device the slot will hold, to refuse values for registers it
// works out itself; null for a device that keeps every register.
// `extra`: keys of the device's own that the caller reads.
void read_device(const ScenarioReader &r, const toml::table &t, const std::string &name,
                 DeviceConfig &dev, bool module_slot = false, const Device *model = nullptr,
                 const std::vector<std::string_view> &extra = {})
{
    // The three keys every device table may have, plus the caller's own. They go to r.only with
    // the "name." prefix that the reader's messages use.
    std::vector<std::string_view> known = {"missing", "failing", "registers"};
    known.insert(known.end(), extra.begin(), extra.end());
    r.only(t, name + ".", known);
    if (const toml::node *n = t.get("missing"))
        dev.missing = r.boolean(*n, name + ".missing");
    if (const toml::node *n = t.get("failing"))
        dev.failing = r.boolean(*n, name + ".failing");
    // Each register key is checked in three steps: its number, whether the model device lets it be
    // set, and finally its value, which must fit in 32 bits.
    if (const toml::node *n = t.get("registers")) {
        const toml::table &regs = r.table(*n, name + ".registers");
        for (const auto &[key, value] : regs) {
            const std::string full = name + ".registers." + std::string(key.str());
            uint32_t reg = 0;
            if (!parse_register(key.str(), reg))
                r.fail(&value, full,
                       "register number must be 0 to " + std::to_string(Device::window - 1));
            // With no model every register can be set. module_slot tells unsettable_register
            // whether this is a [slot.N] table.
            if (model)
                if (const std::string why = unsettable_register(*model, reg, module_slot);
                    !why.empty())
                    r.fail(&value, full, why);
            const auto v = static_cast<uint32_t>(r.integer(value, full, 0, 0xffffffffll));
            // Only for a backplane model, and only once the value is known: unsettable_bits checks
            // bits inside the value, not just the register number.
            if (const auto *backplane = dynamic_cast<const BackplaneDevice *>(model))
                if (const std::string why = backplane->unsettable_bits(reg, v); !why.empty())
                    r.fail(&value, full, why);
            // "16" and "0x10" are different TOML keys but the same register, so whichever comes
            // later overwrites the other here.
            dev.registers[reg] = v;
        }
    }
}

// The controller's serial number and the files that keep its SRAM and EEPROM.
void read_controller_memories(const ScenarioReader &r, const toml::table &t, const fs::path &base,
                              Scenario &s)
{
    // serial must be an array of exactly eight integers, each 0 to 255. A wrong count or a
    // non-array is refused before any byte is read.
    if (const toml::node *n = t.get("serial")) {
        const toml::array *list = n->as_array();
        if (!list || list->size() != 8)
            r.fail(n, "controller.serial", "expected a list of eight bytes");
        // On platform_r3600 the serial comes from board.serial_number etc. (read_serial_chip), so
        // this key is refused for that platform.
        if (platform_of(s.board) == platform_r3600)
            r.fail(n, "controller.serial",
                   "this board's serial number is on its 1-Wire chip, not behind the slot driver");
        ControllerDevice::Serial serial{};
        for (size_t i = 0; i < 8; ++i)
            serial[i] = static_cast<uint8_t>(r.integer(*list->get(i), "controller.serial", 0, 255));
        s.serial = serial;
    }
    // Each memory file key goes with the byte size its file must have; BackedMemory::unusable
    // checks the file against that size.
    const std::pair<const char *, size_t> files[] = {
        {"sram_file", ControllerDevice::sram_size}, {"eeprom_file", ControllerDevice::eeprom_size}};
    for (const auto &[key, size] : files) {
        const toml::node *n = t.get(key);
        if (!n)
            continue;
        const std::string full = std::string("controller.") + key;
        // The path is taken relative to the scenario's folder. An absolute path given in the
        // scenario replaces base entirely under std::filesystem's operator/.
        const std::string file = (base / r.string(*n, full)).string();
        if (const std::string why = BackedMemory::unusable(file, size); !why.empty())
            r.fail(n, full, why);
        r.backing_file(n, full, file);
        (std::string_view(key) == "sram_file" ? s.sram_file : s.eeprom_file) = file;
    }
}

// The DS2502 on platform 5's 1-Wire line: its family code, six serial
// bytes and CRC (worked out from the seven unless given), and a fault.
void read_serial_chip(const ScenarioReader &r, const toml::table &t, int platform, Board &board)
{
    // Any of the four keys on a board other than platform_r3600 fails, whichever key comes first.
    bool any = false;
    for (const char *key : {"serial_family", "serial_number", "serial_crc", "serial_fault"})
        if (const toml::node *n = t.get(key)) {
            any = true;
            if (platform != platform_r3600)
                r.fail(n, std::string("board.") + key,
                       "only the R3600 board without the PCI device (platform 5) reads its "
                       "serial number from a 1-Wire chip");
        }
    if (!any)
        return;
    // rom refers to board.serial_rom itself, so a byte the scenario leaves out keeps the value the
    // Board already held.
    std::array<uint8_t, 8> &rom = board.serial_rom;
    if (const toml::node *n = t.get("serial_family"))
        rom[0] = static_cast<uint8_t>(r.integer(*n, "board.serial_family", 0, 255));
    if (const toml::node *n = t.get("serial_number")) {
        const toml::array *list = n->as_array();
        if (!list || list->size() != 6)
            r.fail(n, "board.serial_number", "expected a list of six bytes");
        for (size_t i = 0; i < 6; ++i)
            rom[i + 1] =
                static_cast<uint8_t>(r.integer(*list->get(i), "board.serial_number", 0, 255));
    }
    // The CRC is worked out over bytes 0 to 6 after the family and serial bytes have been applied.
    // A given serial_crc replaces it, so a scenario can write a CRC that does not match.
    rom[7] = Ds2502::crc8(rom.data(), 7);
    if (const toml::node *n = t.get("serial_crc"))
        rom[7] = static_cast<uint8_t>(r.integer(*n, "board.serial_crc", 0, 255));
    // The three accepted strings map one-to-one onto OneWireFault values; any other string fails.
    if (const toml::node *n = t.get("serial_fault")) {
        const std::string v = r.string(*n, "board.serial_fault");
        if (v == "none")
            board.serial_fault = OneWireFault::none;
        else if (v == "no_presence")
            board.serial_fault = OneWireFault::no_presence;
        else if (v == "stuck_low")
            board.serial_fault = OneWireFault::stuck_low;
        else
            r.fail(n, "board.serial_fault", "expected \"none\", \"no_presence\" or \"stuck_low\"");
    }
}

void read_board(const ScenarioReader &r, const toml::table &t, const fs::path &base, Board &board)
{
    // Every key read_board and read_serial_chip may read; any other key under [board] is refused.
    r.only(t, "board.",
           {"name", "cpuinfo", "pci", "series", "rotary", "battery", "status", "uptime",
            "tick_rate", "tick_latch", "watchdog_module", "watchdog_device", "port_privilege",
            "serial_family", "serial_number", "serial_crc", "serial_fault"});
    if (const toml::node *n = t.get("series")) {
        // The integer range lets through values such as 4500, so the check below narrows it to
        // exactly 4000 or 5000.
        board.series = static_cast<int>(r.integer(*n, "board.series", 4000, 5000));
        if (board.series != 4000 && board.series != 5000)
            r.fail(n, "board.series", "the series is 4000 or 5000");
    }
    if (const toml::node *n = t.get("name"))
        board.name = r.string(*n, "board.name");
    if (const toml::node *n = t.get("cpuinfo")) {
        // Read relative to the scenario's folder and capped at max_cpuinfo_bytes (1 MiB), since
        // the text becomes board.cpuinfo.
        const std::string file = (base / r.string(*n, "board.cpuinfo")).string();
        std::string why;
        if (!read_bounded_file(file, max_cpuinfo_bytes, board.cpuinfo, why))
            r.fail(n, "board.cpuinfo", "cannot read " + file + ": " + why);
    }
    if (const toml::node *n = t.get("pci")) {
        // Each element must be a string; the strings are kept in order in board.pci.
        if (!n->is_array())
            r.fail(n, "board.pci", "expected a list of lspci -n lines");
        for (const toml::node &line : *n->as_array())
            board.pci.push_back(r.string(line, "board.pci"));
    }
    if (const toml::node *n = t.get("rotary"))
        board.rotary = static_cast<int>(r.integer(*n, "board.rotary", 0, 15));
    if (const toml::node *n = t.get("status"))
        board.status = static_cast<uint32_t>(r.integer(*n, "board.status", 0, 0xffffffffll));
    // Given in the scenario's time form and stored in centiseconds, at most 0xffffffff.
    if (const toml::node *n = t.get("uptime"))
        board.uptime_cs = r.centiseconds(*n, "board.uptime", 0xffffffffll);
    if (const toml::node *n = t.get("tick_rate"))
        board.tick_rate_hz = static_cast<uint32_t>(r.integer(*n, "board.tick_rate", 1, 1'000'000));
    if (const toml::node *n = t.get("tick_latch"))
        board.tick_latch = r.boolean(*n, "board.tick_latch");
    if (const toml::node *n = t.get("port_privilege"))
        board.port_privilege = r.boolean(*n, "board.port_privilege");
    // What only some boards have: the board is known once its CPU text and
    // PCI list are read.
    const int platform = platform_of(board);
    // The value is checked first, then the platform. Only the two R3600 platforms and E38 accept
    // the key.
    if (const toml::node *n = t.get("battery")) {
        const std::string v = r.string(*n, "board.battery");
        if (v != "good" && v != "low")
            r.fail(n, "board.battery", "expected \"good\" or \"low\"");
        if (platform != platform_r3600_pci && platform != platform_e38 &&
            platform != platform_r3600)
            r.fail(n, "board.battery",
                   "this board has no battery sensor the library can read (R3600 and E38 "
                   "boards only)");
        board.battery_low = v == "low";
    }
    // Called after platform is known, because the 1-Wire keys are refused on every platform but
    // platform_r3600.
    read_serial_chip(r, t, platform, board);
    // Both keys are booleans, and both are E38 only; the key name decides which Board field gets
    // the value.
    for (const char *key : {"watchdog_module", "watchdog_device"}) {
        const toml::node *n = t.get(key);
        if (!n)
            continue;
        const std::string full = std::string("board.") + key;
        const bool v = r.boolean(*n, full);
        if (platform != platform_e38)
            r.fail(n, full, "only the E38 board has the Linux watchdog device");
        (std::string_view(key) == "watchdog_module" ? board.watchdog_module
                                                    : board.watchdog_device) = v;
    }
}

// [backplane]: the device, and its switches by name: the backplane ID
// (register 0) and the DIP switch (register 1).
void read_backplane(const ScenarioReader &r, const toml::table &t, const Board &board,
                    DeviceConfig &dev, BackplaneFaults &faults)
{
    // The model is built from the board already read. This is why load_scenario reads [board]
    // before [backplane].
    const BackplaneDevice model(board);
    read_device(r, t, "backplane", dev, false, &model,
                {"id", "dip", "timer_fault", "timer_limit", "tick_step_back"});
    // "no_interrupts" is the only value accepted; giving it sets the flag.
    if (const toml::node *n = t.get("timer_fault")) {
        if (r.string(*n, "backplane.timer_fault") != "no_interrupts")
            r.fail(n, "backplane.timer_fault", "expected \"no_interrupts\"");
        faults.no_interrupts = true;
    }
    // timer_limit and tick_step_back each take 1 to 1,000,000,000. When a key is absent, the field
    // keeps the default that BackplaneFaults has.
    if (const toml::node *n = t.get("timer_limit"))
        faults.timer_limit =
            static_cast<uint64_t>(r.integer(*n, "backplane.timer_limit", 1, 1'000'000'000));
    if (const toml::node *n = t.get("tick_step_back"))
        faults.tick_step_back =
            static_cast<uint64_t>(r.integer(*n, "backplane.tick_step_back", 1, 1'000'000'000));
    // timer_fault and timer_limit together are refused, whichever order they appear in, because
    // both are read by key before this check runs.
    if (faults.no_interrupts && faults.timer_limit)
        r.fail(t.get("timer_limit"), "backplane.timer_limit",
               "the timer gives no interrupts at all (timer_fault): a limit cannot take effect");
    // id and dip are shorthand for registers 0 and 1, each 0 to 255. read_device has already
    // filled dev.registers, so giving one register both ways is caught below.
    const std::pair<const char *, uint32_t> named[] = {{"id", BackplaneDevice::id_reg},
                                                       {"dip", BackplaneDevice::dip_reg}};
    for (const auto &[key, reg] : named) {
        const toml::node *n = t.get(key);
        if (!n)
            continue;
        const std::string full = std::string("backplane.") + key;
        const auto v = static_cast<uint32_t>(r.integer(*n, full, 0, 255));
        if (dev.registers.contains(reg))
            r.fail(n, full,
                   "register " + std::to_string(reg) + " is set in backplane.registers too: give " +
                       "one of them");
        dev.registers[reg] = v;
    }
}

// The kinds that read `key`, by their place in module_kinds().
std::vector<size_t> kinds_of(std::string_view key)
{
    // A key can be read by several kinds; the result is empty when no kind reads it. The indexes
    // line up with dev.kinds.
    std::vector<size_t> out;
    const auto &kinds = module_kinds();
    for (size_t i = 0; i < kinds.size(); ++i)
        for (std::string_view k : kinds[i]->keys())
            if (k == key)
                out.push_back(i);
    return out;
}

// The slot's module, by the module or id key: its value read, checked
// against the catalogue.
void read_module_key(const ScenarioReader &r, std::string_view key, const toml::node &node,
                     const std::string &full, DeviceConfig &dev)
{
    // id takes a raw module id, 0 to 255, with no catalogue lookup here.
    if (key == "id") {
        dev.module_id = static_cast<int>(r.integer(node, full, 0, 255));
        return;
    }
    // module takes a model number, 4000 to 5254, and the catalogue maps it to an id. A negative id
    // means there is no such model.
    const int number = static_cast<int>(r.integer(node, full, 4000, 5254));
    dev.module_id = id_for_model_number(number);
    if (dev.module_id < 0)
        r.fail(&node, full, "no module " + std::to_string(number) + " in the catalogue");
}

// Refuses each key of a kind that the slot's module is not, in the order the
// keys come.
void check_kind_keys(const ScenarioReader &r, const toml::table &t, const std::string &name,
                     const Device &model)
{
    // Each kind's own check runs first. The loop after it handles keys that belong to a kind the
    // model is not.
    const auto &kinds = module_kinds();
    for (const ModuleKind *kind : kinds)
        kind->check(r, t, name, model);
    for (const auto &[key, node] : t) {
        const std::vector<size_t> readers = kinds_of(key.str());
        std::string nouns;
        // A key no kind reads counts as held here; read_device's r.only decides about it later.
        // Otherwise one reading kind that holds the model is enough.
        bool held = readers.empty();
        for (size_t i : readers) {
            held = held || kinds[i]->holds(model);
            // Worked example: a key read by kinds A and B when the model is neither gives "the
            // module in this slot is not A or B", using each kind's noun.
            nouns += (nouns.empty() ? "" : " or ") + std::string(kinds[i]->noun());
        }
        if (!held)
            r.fail(&node, name + "." + std::string(key.str()),
                   "the module in this slot is not " + nouns);
    }
}

// A [slot.N] table: the module, the keys of its kind, and the keys of any device.
void read_module_slot(const ScenarioReader &r, const toml::table &t, const std::string &name,
                      DeviceConfig &dev)
{
    // One config per kind, in module_kinds() order, so that dev.kinds[i] belongs to kinds[i].
    // apply_slot relies on the same order.
    const auto &kinds = module_kinds();
    for (const ModuleKind *kind : kinds)
        dev.kinds.push_back(kind->new_config());
    std::vector<std::string_view> keys = {"module", "id"};
    // Each key is read by every kind that knows it, in the order the table's keys come. module and
    // id are read into dev.module_id as they are met.
    for (const auto &[key, node] : t) {
        const std::string_view k = key.str();
        const std::string full = name + "." + std::string(k);
        if (k == "module" || k == "id")
            read_module_key(r, k, node, full, dev);
        for (size_t i : kinds_of(k))
            kinds[i]->read_key(r, k, node, full, dev.kinds[i]);
    }
    // Both keys have already been read by this point, so the last one read set module_id; the
    // scenario is refused anyway.
    if (t.contains("module") && t.contains("id"))
        r.fail(t.get("id"), name + ".id", "give either module or id, not both");
    // With no module or id, a plain Device serves as the model. Kind keys are then judged against
    // a device that is no kind.
    const std::unique_ptr<Device> model =
        dev.module_id < 0 ? std::make_unique<Device>() : make_module(dev.module_id);
    check_kind_keys(r, t, name, *model);
    // All kinds' keys are allowed through r.only, because check_kind_keys has already refused the
    // ones that do not fit this module.
    for (const ModuleKind *kind : kinds)
        for (std::string_view k : kind->keys())
            keys.push_back(k);
    read_device(r, t, name, dev, true, model.get(), keys);
}

// A number written as a key ("slot.3", "com.12"), within lo to hi; -1 otherwise.
int numbered_key(std::string_view key, int lo, int hi)
{
    // Worked example: "03" gives 3 because from_chars accepts leading zeros. "+3", "3a", "" and
    // numbers outside lo to hi all give -1.
    int n = 0;
    const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), n);
    if (ec != std::errc() || end != key.data() + key.size() || n < lo || n > hi)
        return -1;
    return n;
}

// One [spi.B.C] table: the memory behind "/dev/spidevB.C".
SpiConfig read_spi_memory(const ScenarioReader &r, const toml::table &t, const std::string &name,
                          const fs::path &base)
{
    r.only(t, name + ".", {"kind", "size", "file", "bufsiz", "refuse"});
    SpiConfig c;
    if (const toml::node *n = t.get("kind")) {
        const std::string v = r.string(*n, name + ".kind");
        if (v == "mram")
            c.kind = SpiMemory::Kind::mram;
        else if (v == "nor")
            c.kind = SpiMemory::Kind::nor;
        else
            r.fail(n, name + ".kind", "expected \"mram\" or \"nor\"");
    }
    if (const toml::node *n = t.get("size")) {
        c.size = static_cast<uint32_t>(r.integer(*n, name + ".size", 256, SpiMemory::max_size));
        // Power-of-two check: 1024 & 1023 is 0 and passes, while 768 & 767 is 512 and fails. The
        // range has already limited the size to 256 to max_size.
        if (c.size & (c.size - 1))
            r.fail(n, name + ".size", "the size is a power of two");
    }
    if (const toml::node *n = t.get("bufsiz"))
        c.bufsiz = static_cast<uint32_t>(r.integer(*n, name + ".bufsiz", 1, SpiMemory::max_bufsiz));
    if (const toml::node *n = t.get("refuse")) {
        const std::string v = r.string(*n, name + ".refuse");
        // The string is compared with the trace's name for each of the six SPI setting requests,
        // and the matching request code is kept.
        for (unsigned long code :
             {SPI_IOC_WR_MODE, SPI_IOC_RD_MODE, SPI_IOC_WR_BITS_PER_WORD, SPI_IOC_RD_BITS_PER_WORD,
              SPI_IOC_WR_MAX_SPEED_HZ, SPI_IOC_RD_MAX_SPEED_HZ})
            if (v == slotio::trace::spi_setting_name(code))
                c.refused_request = code;
        if (!c.refused_request)
            r.fail(n, name + ".refuse",
                   "expected one of \"SPI_IOC_WR_MODE\", \"SPI_IOC_RD_MODE\", "
                   "\"SPI_IOC_WR_BITS_PER_WORD\", \"SPI_IOC_RD_BITS_PER_WORD\", "
                   "\"SPI_IOC_WR_MAX_SPEED_HZ\", \"SPI_IOC_RD_MAX_SPEED_HZ\"");
    }
    // Because size is read above by key, the file is checked against the final size, whatever
    // order the keys have in the TOML.
    if (const toml::node *n = t.get("file")) {
        c.file = (base / r.string(*n, name + ".file")).string();
        if (const std::string why = BackedMemory::unusable(c.file, c.size); !why.empty())
            r.fail(n, name + ".file", why);
        r.backing_file(n, name + ".file", c.file);
    }
    return c;
}

// [spi.B.C] tables: bus B and chip select C, 0 to 255 each.
void read_spi(const ScenarioReader &r, const toml::table &t, const fs::path &base,
              std::vector<SpiConfig> &out)
{
    // Each bus key holds a table of chip-select keys, so [spi.0.1] becomes name "spi.0.1" with bus
    // 0 and chip select 1.
    for (const auto &[bus_key, bus_node] : t) {
        const std::string bus_name = "spi." + std::string(bus_key.str());
        const int bus = numbered_key(bus_key.str(), 0, 255);
        if (bus < 0)
            r.fail(&bus_node, bus_name, "SPI buses are numbered 0 to 255 ([spi.B.C])");
        for (const auto &[cs_key, cs_node] : r.table(bus_node, bus_name)) {
            const std::string name = bus_name + "." + std::string(cs_key.str());
            const int cs = numbered_key(cs_key.str(), 0, 255);
            if (cs < 0)
                r.fail(&cs_node, name, "chip selects are numbered 0 to 255 ([spi.B.C])");
            SpiConfig c = read_spi_memory(r, r.table(cs_node, name), name, base);
            c.bus = bus;
            c.chip_select = cs;
            out.push_back(std::move(c));
        }
    }
}

// One [[com.N.module]] table.
// The tables under `key` of a section: one [name.key] table, or a list of
// [[name.key]] tables; each with the name it has in messages.
using NamedTables = std::vector<std::pair<const toml::table *, std::string>>;
// A single table gets key_name as its name. A list gets key_name with its index, e.g.
// "com.2.module[1]", and any element that is not a table is refused.
NamedTables table_list(const ScenarioReader &r, const toml::node &node, const std::string &key_name)
{
    NamedTables tables;
    if (const toml::table *one = node.as_table()) {
        tables.emplace_back(one, key_name);
    } else if (const toml::array *list = node.as_array()) {
        for (size_t i = 0; i < list->size(); ++i) {
            const std::string item = key_name + "[" + std::to_string(i) + "]";
            const toml::node &n = *list->get(i);
            if (!n.is_table())
                r.fail(&n, item, "expected a [[" + key_name + "]] table");
            tables.emplace_back(n.as_table(), item);
        }
    } else {
        r.fail(&node, key_name, "expected [[" + key_name + "]] tables");
    }
    return tables;
}

RemoteModuleConfig read_remote_module(const ScenarioReader &r, const toml::table &t,
                                      const std::string &name, int port)
{
    r.only(t, name + ".", {"address", "name", "slot_fixture", "reply_delay_ms", "fault"});
    RemoteModuleConfig m;
    if (const toml::node *n = t.get("address"))
        m.address = static_cast<int>(r.integer(*n, name + ".address", 0, 255));
    if (const toml::node *n = t.get("name")) {
        m.name = r.string(*n, name + ".name");
        // The name may be at most max_remote_name (200) characters. Each character must be 0x20 to
        // 0x7e; where char is signed, bytes from 0x80 are negative and fail the first test.
        if (m.name.size() > max_remote_name)
            r.fail(n, name + ".name",
                   "longer than " + std::to_string(max_remote_name) + " characters");
        for (char c : m.name)
            if (c < 0x20 || c > 0x7e)
                r.fail(n, name + ".name", "printable ASCII characters only");
    }
    // slot_fixture = true is exclusive with name and allowed on port 1 only. slot_fixture = false
    // places no limits.
    if (const toml::node *n = t.get("slot_fixture")) {
        m.slot_fixture = r.boolean(*n, name + ".slot_fixture");
        if (m.slot_fixture && t.contains("name"))
            r.fail(n, name + ".slot_fixture", "give either name or slot_fixture, not both");
        if (m.slot_fixture && port != 1)
            r.fail(n, name + ".slot_fixture", "the slot test fixture answers on COM 1 only");
    }
    // Without slot_fixture, a name is required; the failure points at the table itself.
    if (!m.slot_fixture && !t.contains("name"))
        r.fail(&t, name, "a module needs a name (or slot_fixture = true)");
    // Given in milliseconds and kept in microseconds: 60,000 ms, the largest allowed, becomes
    // 60,000,000 µs.
    if (const toml::node *n = t.get("reply_delay_ms"))
        m.reply_delay_us = r.integer(*n, name + ".reply_delay_ms", 0, 60'000) * 1000;
    if (const toml::node *n = t.get("fault")) {
        if (!parse_fault(r.string(*n, name + ".fault"), m.fault))
            r.fail(n, name + ".fault",
                   "expected none, silent, bad_checksum, cut_short, no_cr or garbage");
    }
    return m;
}

// [com.N] and its [[com.N.module]] tables.
void read_com(const ScenarioReader &r, const toml::table &com, std::map<int, ComPortConfig> &ports)
{
    for (const auto &[key, value] : com) {
        const std::string name = "com." + std::string(key.str());
        // Ports are 1 to com_port_count; the message names 37 as the top port.
        const int port = numbered_key(key.str(), 1, com_port_count);
        if (port < 0)
            r.fail(&value, name, "COM ports are numbered 1 to 37");
        const toml::table &t = r.table(value, name);
        r.only(t, name + ".", {"module"});
        // operator[] creates the port's entry even when it has no modules, so an empty [com.N]
        // still appears in ports.
        ComPortConfig &cfg = ports[port];
        const toml::node *modules = t.get("module");
        if (!modules)
            continue;
        // [[com.N.module]] makes a list of tables; a single [com.N.module] is one module.
        for (const auto &[table, item] : table_list(r, *modules, name + ".module")) {
            RemoteModuleConfig m = read_remote_module(r, *table, item, port);
            // Each new module's address is compared with those already on this port. When the
            // table has no address key, the failure is placed on the table.
            for (const RemoteModuleConfig &other : cfg.modules)
                if (other.address == m.address)
                    r.fail(table->get("address") ? table->get("address") : table, item + ".address",
                           "address " + std::to_string(m.address) +
                               " is taken by another module on COM " + std::to_string(port));
            cfg.modules.push_back(std::move(m));
        }
    }
}

// An I2C address as the bus tools write it: "0x50".
std::string hex_address(int address)
{
    // Masks to seven bits and prints two hex digits: 0x50 gives "0x50", and 0xD0 also gives
    // "0x50". "0x7f" plus its terminator fits the eight bytes.
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", address & 0x7F);
    return text;
}

// The file an I2C EEPROM is kept in when the scenario names none.
std::string default_i2c_file(int adapter, int address)
{
    // Worked example: adapter 1, address 0x50 gives "i2c-1-0x50.bin".
    return "i2c-" + std::to_string(adapter) + "-" + hex_address(address) + ".bin";
}

// One [[i2c.N.eeprom]] table.
I2cChipConfig read_i2c_chip(const ScenarioReader &r, const toml::table &t, const std::string &name,
                            const fs::path &base)
{
    r.only(t, name + ".", {"address", "type", "file", "write_cycle_ms"});
    I2cChipConfig c;
    // address and type are both required. Their absence is reported on the table, since there is
    // no node to point at.
    const toml::node *address = t.get("address");
    if (!address)
        r.fail(&t, name + ".address", "a chip needs its address");
    // 0x00-0x07 and 0x78-0x7F are reserved on the bus: no chip answers there.
    c.address = static_cast<int>(r.integer(*address, name + ".address", 0x08, 0x77));
    const toml::node *type = t.get("type");
    if (!type)
        r.fail(&t, name + ".type", "a chip needs its type (\"24c02\" or \"24c512\")");
    // type_of turns "24c02" or "24c512" into an EepromChip::Type; any other string fails.
    if (!EepromChip::type_of(r.string(*type, name + ".type"), c.type))
        r.fail(type, name + ".type", "expected \"24c02\" or \"24c512\"");
    // 0 to 1000 ms, stored in microseconds.
    if (const toml::node *n = t.get("write_cycle_ms"))
        c.write_cycle_us = r.integer(*n, name + ".write_cycle_ms", 0, 1000) * 1000;
    if (const toml::node *n = t.get("file")) {
        c.file = (base / r.string(*n, name + ".file")).string();
        // The file size follows the type: 256 bytes for a 24c02, 65536 for anything else (the
        // 24c512).
        const size_t size = c.type == EepromChip::Type::c24c02 ? 256 : 65536;
        if (const std::string why = BackedMemory::unusable(c.file, size); !why.empty())
            r.fail(n, name + ".file", why);
        r.backing_file(n, name + ".file", c.file);
    }
    return c;
}

// [i2c.N]: the adapter's missing functions and [[i2c.N.eeprom]] chips.
void read_i2c(const ScenarioReader &r, const toml::table &i2c, const fs::path &base,
              std::map<int, I2cAdapterConfig> &adapters)
{
    for (const auto &[key, value] : i2c) {
        const std::string name = "i2c." + std::string(key.str());
        const int number = numbered_key(key.str(), 0, 255);
        if (number < 0)
            r.fail(&value, name, "I2C adapters are numbered 0 to 255 (/dev/i2c-N)");
        const toml::table &t = r.table(value, name);
        r.only(t, name + ".", {"missing_functions", "eeprom"});
        I2cAdapterConfig &cfg = adapters[number];
        // Every listed function clears its bit from the adapter's function mask; a name given
        // twice clears the same bit twice. function_names(~0ul) lists every name for the message.
        if (const toml::node *n = t.get("missing_functions")) {
            const toml::array *list = n->as_array();
            if (!list)
                r.fail(n, name + ".missing_functions", "expected a list of function names");
            for (const toml::node &f : *list) {
                unsigned long bit = 0;
                const std::string fname = r.string(f, name + ".missing_functions");
                if (!I2cBus::function_of(fname, bit))
                    r.fail(&f, name + ".missing_functions",
                           "unknown function \"" + fname + "\" (expected one of " +
                               I2cBus::function_names(~0ul) + ")");
                cfg.functions &= ~bit;
            }
        }
        const toml::node *chips = t.get("eeprom");
        if (!chips)
            continue;
        // Chips come from one [i2c.N.eeprom] table or a list of [[i2c.N.eeprom]] tables. A chip
        // whose address is already used on this adapter is refused.
        for (const auto &[table, item] : table_list(r, *chips, name + ".eeprom")) {
            I2cChipConfig c = read_i2c_chip(r, *table, item, base);
            for (const I2cChipConfig &other : cfg.chips)
                if (other.address == c.address)
                    r.fail(table->get("address"), item + ".address",
                           "address " + hex_address(c.address) + " is taken by another chip on " +
                               name);
            cfg.chips.push_back(std::move(c));
        }
    }
}

} // namespace

Scenario load_scenario(const std::string &path)
{
    Scenario s;
    s.path = path;
    const ScenarioReader r(path);
    std::string text, why;
    std::error_code ec;
    // Checked separately so that a file that is not there gets its own message, apart from read
    // failures.
    if (!fs::exists(path, ec))
        throw ScenarioError(path + ": cannot open the scenario file");
    // The read is capped at max_scenario_bytes before anything is parsed.
    if (!read_bounded_file(path, max_scenario_bytes, text, why))
        throw ScenarioError(path + ": cannot read the scenario file: " + why);
    if (const std::optional<TextFault> fault = check_scenario_text(text))
        throw ScenarioError(path + (fault->line ? ':' + std::to_string(fault->line) : "") + ": " +
                            fault->what);
    toml::table doc;
    try {
        // Parse errors report the line where the bad source begins, in the same "path:line:
        // message" form.
        doc = toml::parse(text, path);
    } catch (const toml::parse_error &e) {
        std::ostringstream out;
        out << path << ':' << e.source().begin.line << ": " << e.description();
        throw ScenarioError(out.str());
    }
    // Every file named in the scenario is found relative to this folder.
    const fs::path base = fs::path(path).parent_path();
    r.only(doc, "", {"board", "controller", "backplane", "interrupt", "slot", "com", "i2c", "spi"});
    // Board first: the controller and backplane readers below build models from s.board.
    if (const toml::node *n = doc.get("board"))
        read_board(r, r.table(*n, "board"), base, s.board);
    if (const toml::node *n = doc.get("controller")) {
        const ControllerDevice model(s.board);
        const toml::table &t = r.table(*n, "controller");
        // Slot 0 is the controller; its model also decides which registers the scenario may set.
        read_device(r, t, "controller", s.slots[0], false, &model,
                    {"serial", "sram_file", "eeprom_file"});
        read_controller_memories(r, t, base, s);
    }
    if (const toml::node *n = doc.get("backplane"))
        read_backplane(r, r.table(*n, "backplane"), s.board, s.slots[9], s.backplane);
    if (const toml::node *n = doc.get("interrupt"))
        read_device(r, r.table(*n, "interrupt"), "interrupt", s.slots[10]);
    if (const toml::node *n = doc.get("slot")) {
        for (const auto &[key, value] : r.table(*n, "slot")) {
            const std::string name = "slot." + std::string(key.str());
            // Only slots 1 to 8 take modules; each gets its own DeviceConfig in s.slots.
            const int slot = numbered_key(key.str(), 1, 8);
            if (slot < 0)
                r.fail(&value, name, "module slots are numbered 1 to 8");
            read_module_slot(r, r.table(value, name), name, s.slots[slot]);
        }
    }
    if (const toml::node *n = doc.get("com"))
        read_com(r, r.table(*n, "com"), s.com);
    if (const toml::node *n = doc.get("i2c"))
        read_i2c(r, r.table(*n, "i2c"), base, s.i2c);
    if (const toml::node *n = doc.get("spi"))
        read_spi(r, r.table(*n, "spi"), base, s.spi);
    return s;
}

namespace {

// Puts a slot's module, the values of its kind (or the backplane's faults),
// its faults and registers into the controller.
void apply_slot(const DeviceConfig &d, const BackplaneFaults &faults, int slot,
                Controller &controller)
{
    // A module is installed only when the scenario named one. Otherwise the slot keeps whatever
    // device the controller already had there.
    if (d.module_id >= 0)
        controller.install(slot, make_module(static_cast<uint8_t>(d.module_id)));
    const auto &kinds = module_kinds();
    Device &device = controller.device(slot);
    // Slots never read from a [slot.N] table have no kind configs; for them a default new_config
    // is applied to each kind the device holds.
    for (size_t i = 0; i < kinds.size(); ++i)
        if (kinds[i]->holds(device))
            kinds[i]->apply(i < d.kinds.size() ? d.kinds[i] : kinds[i]->new_config(), device);
    // Backplane faults apply only when the slot's device is a BackplaneDevice; for every other
    // slot they are ignored.
    if (auto *backplane = dynamic_cast<BackplaneDevice *>(&device)) {
        backplane->set_no_interrupts(faults.no_interrupts);
        backplane->set_interrupt_limit(faults.timer_limit);
        backplane->set_tick_step_back(faults.tick_step_back);
    }
    controller.set_missing(slot, d.missing);
    controller.set_failing(slot, d.failing);
    // Registers are set last, so scenario values replace those the install and the kinds' apply
    // put in.
    for (const auto &[reg, value] : d.registers)
        controller.device(slot).set(reg, value);
}

} // namespace

void apply(const Scenario &scenario, Controller &controller)
{
    // The serial is set on slot 0 only when the scenario gave one and that device is a
    // ControllerDevice.
    if (auto *slot0 = dynamic_cast<ControllerDevice *>(&controller.device(0)))
        if (scenario.serial)
            slot0->set_serial(*scenario.serial);
    controller.board = scenario.board;
    // Every slot is applied, including those the scenario left out, which get an empty
    // DeviceConfig.
    for (int slot = 0; slot < slot_count; ++slot)
        apply_slot(scenario.slots[static_cast<size_t>(slot)], scenario.backplane, slot, controller);
    for (const auto &[number, adapter] : scenario.i2c) {
        // The adapter is created with the function mask left after missing_functions, then its
        // chips are added one by one.
        controller.i2c().add_adapter(number).functions = adapter.functions;
        for (const I2cChipConfig &c : adapter.chips)
            controller.i2c().add_chip(number, c.address, c.type, c.write_cycle_us);
    }
    // add_spi_memory returns the memory it made, and the refused request is set on it directly.
    for (const SpiConfig &c : scenario.spi)
        controller.add_spi_memory(c.bus, c.chip_select, c.kind, c.size, c.bufsiz).refused_request =
            c.refused_request;
}

} // namespace pacsim

namespace pacsim {

// Must run after apply, because it looks up the memories apply created. Files not named in the
// scenario are placed under default_dir.
bool attach_memories(const Scenario &scenario, Controller &controller,
                     const std::string &default_dir, std::string &why)
{
    for (const SpiConfig &c : scenario.spi) {
        SpiMemory *m = controller.spi_memory("/dev/spidev" + std::to_string(c.bus) + "." +
                                             std::to_string(c.chip_select));
        // A configured SPI memory that the controller cannot find under its device path is
        // skipped.
        if (!m)
            continue;
        // Worked example: with no file given, a memory is kept in default_dir/<memory name>.bin.
        const std::string file = c.file.empty() ? default_dir + "/" + m->name() + ".bin" : c.file;
        // The first attach that fails returns false, leaving its reason in why; later memories are
        // not attached.
        if (!m->memory().attach(file, why))
            return false;
    }
    const std::string sram =
        scenario.sram_file.empty() ? default_dir + "/sram.bin" : scenario.sram_file;
    const std::string eeprom =
        scenario.eeprom_file.empty() ? default_dir + "/eeprom.bin" : scenario.eeprom_file;
    auto *slot0 = dynamic_cast<ControllerDevice *>(&controller.device(0));
    // When slot 0 is not a ControllerDevice, both of its memories are skipped. When SRAM fails,
    // EEPROM is not tried.
    if (slot0 && (!slot0->sram().attach(sram, why) || !slot0->eeprom().attach(eeprom, why)))
        return false;
    for (const auto &[number, adapter] : scenario.i2c) {
        for (const I2cChipConfig &c : adapter.chips) {
            EepromChip *chip = controller.i2c().chip(number, c.address);
            // Without a file, default_i2c_file gives e.g. default_dir/i2c-1-0x50.bin.
            const std::string file =
                c.file.empty() ? default_dir + "/" + default_i2c_file(number, c.address) : c.file;
            if (chip && !chip->memory().attach(file, why))
                return false;
        }
    }
    return true;
}

} // namespace pacsim
