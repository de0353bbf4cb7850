/*
 * Turns the text commands sent to a running simulated controller into changes to its model, or
 * into the text of `show`. control splits a command into words and tries the fixed board settings
 * first (show, rotary, dip, battery, series). It then offers the words to each module kind, and
 * finally to the raw register setter. The `show` text joins describe_slots, describe_board,
 * describe_i2c and describe_spi_memories, each reading the controller's devices, board state or
 * buses. describe_board in turn joins the panel, battery, watchdog, slot 0 and refusal sections,
 * and the service states come from replaying a systemctl log kept under the simulation root.
 */
#include "sim/pacsim/control.h"

#include "sim/kinds/command_words.h"
#include "sim/kinds/module_kind.h"
#include "sim/model/ds2502.h"

#include "sim/kinds/test_fixture/test_fixture_module.h"
#include "sim/model/backplane_device.h"
#include "sim/model/controller_device.h"
#include "sim/model/hex_text.h"
#include "sim/model/modules.h"
#include "slot/module_catalogue.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace pacsim {
namespace {

// LED numbers of a bit mask: "0 2", or "none".
std::string led_list(unsigned lit)
{
    // Only bits 0 to 2 are looked at, so lit 0b101 gives "0 2", higher bits are ignored, and 0
    // gives "none".
    std::string out;
    for (int led = 0; led < 3; ++led)
        if (lit & (1u << led))
            out += (out.empty() ? "" : " ") + std::to_string(led);
    return out.empty() ? "none" : out;
}

// "stopped", "running, 2.35 s left of 4.00 s" or "ran out after 4.00 s".
std::string countdown_state(const Countdown &c, int64_t now_us)
{
    // Microseconds are printed with two decimals, so 2350000 becomes "2.35 s".
    const auto seconds = [](int64_t us) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.2f s", static_cast<double>(us) / 1e6);
        return std::string(buf);
    };
    // Any state other than running or expired is reported as stopped.
    switch (c.state()) {
    case Countdown::State::running:
        return "running, " + seconds(c.left_us(now_us)) + " left of " + seconds(c.period_us());
    case Countdown::State::expired: return "ran out after " + seconds(c.period_us());
    default: return "stopped";
    }
}

// What `systemctl` was told, from the stand-in's log: the state of each unit
// it started or stopped, in the order first named.
std::vector<std::pair<std::string, bool>> services(const SimRoot &root)
{
    // Units keep the position where the log first named them; later lines only change their state.
    std::vector<std::pair<std::string, bool>> out;
    std::ifstream log(root.path() + "/pacsim/systemctl.log");
    // If the log is missing, the stream is failed, the loop never runs and no services are
    // reported.
    for (std::string line; std::getline(log, line);) {
        std::istringstream words(line);
        std::string verb, unit;
        // Leading option words starting with "-" are skipped, and the first other word is taken as
        // the verb; a line made only of options leaves an option in `verb`, which the check below
        // rejects.
        while (words >> verb && verb.starts_with("-")) {
        }
        if (verb != "start" && verb != "stop" && verb != "restart")
            continue;
        // Every remaining non-option word is a unit, so "--no-block restart a b" marks a and b
        // running, and a later "stop a" marks a stopped without moving it.
        while (words >> unit) {
            if (unit.starts_with("-"))
                continue;
            auto it = std::find_if(out.begin(), out.end(),
                                   [&](const auto &s) { return s.first == unit; });
            // A new unit is inserted as running, but the next line sets its state from the verb
            // either way.
            if (it == out.end())
                it = out.insert(out.end(), {unit, true});
            it->second = verb != "stop";
        }
    }
    return out;
}

// The login service on the serial port: serial-getty@<port>, and the unit
// name that series_check stops and starts around its RS-485 query.
bool login_service(std::string_view unit)
{
    // Accepts the "serial-getty" prefix and one exact unit name; describe_refusals folds every
    // match into the single login line.
    return unit.starts_with("serial-getty") || unit == "user@example.com";
}

// Two lower-case hexadecimal digits.
std::string hex_byte(unsigned v)
{
    char buf[4];
    // Masking to the low byte keeps the output to two digits, which fits buf with its terminator.
    std::snprintf(buf, sizeof buf, "%02x", v & 0xffu);
    return buf;
}

// The backplane's timer, the pins it drives and its tick counter.
std::string describe_backplane_timer(const BackplaneDevice &b)
{
    const BackplaneLines &l = b.lines();
    std::string out = "backplane timer: ";
    // When periodic interrupts are running they are reported even if the wave line is also set.
    if (b.interrupts_running())
        out += "periodic interrupt every " +
               std::to_string(BackplaneDevice::interrupt_period_us / 1000) + " ms";
    else if (l.wave_set())
        out += "square wave, a level change every " +
               std::to_string(BackplaneDevice::wave_half_us / 1000) + " ms";
    else
        out += "stopped";
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  ", %" PRIu64 " interrupts sent to slot 10's process, %" PRIu64
                  " not sent (one still pending), %" PRIu64 " with nobody registered",
                  b.interrupts_sent(), b.interrupts_skipped(), b.interrupts_unheard());
    out += buf;
    if (b.no_interrupts())
        out += ", fault: never interrupts";
    if (b.interrupt_limit())
        out += ", stops after " + std::to_string(b.interrupt_limit()) + " interrupts a start";
    // Reset reads as asserted only when its drive byte is exactly 0xff, and bits 0 and 1 of
    // start_drive are printed as the two start pins.
    std::snprintf(buf, sizeof buf,
                  "\nbackplane pins: reset %s, start pins %d %d, interrupt lines 0x%02x, "
                  "trigger pins 0x%02x, %" PRIu64 " writes refused\ntick counter: 0x%08x",
                  l.reset_drive == 0xff ? "asserted" : "released", l.start_drive & 1,
                  l.start_drive >> 1 & 1, l.interrupt, l.trigger, b.refused(), b.ticks());
    out += buf;
    // A step-back that has already happened is reported in preference to one still scheduled; a
    // step_back of zero means none is set up.
    if (b.tick_stepped_back())
        out += ", stepped back once (fault)";
    else if (b.tick_step_back())
        out += ", steps back after " + std::to_string(b.tick_step_back()) +
               " reads of register 32 (fault)";
    return out + "\n";
}

// The LEDs lit, the switches and the backplane's timer.
std::string describe_panel(Controller &controller)
{
    const Board &board = controller.board;
    const int platform = controller.platform();
    // dynamic_cast gives null when slot 0 or 9 holds another kind of device, and each use below
    // checks for that.
    const auto *slot0 = dynamic_cast<const ControllerDevice *>(&controller.device(0));
    const auto *backplane = dynamic_cast<const BackplaneDevice *>(&controller.device(9));
    std::string out;
    unsigned front = 0;
    // The source of the front LEDs depends on the platform: Geode uses slot 0's controller device,
    // both R3600 boards use the I/O ports, and E38 uses the backplane. Any other platform leaves
    // 0.
    if (platform == platform_geode && slot0)
        front = slot0->front_leds();
    else if (platform == platform_r3600_pci || platform == platform_r3600)
        front = controller.ports().lit_leds();
    else if (platform == platform_e38 && backplane)
        front = backplane->e38_leds();
    // Z520 and unrecognised boards get no LED list at all, not even "none".
    if (platform == platform_z520 || platform == platform_unrecognised)
        out += "front LEDs: none the library can drive on this board\n";
    else
        out += "front LEDs lit: " + led_list(front) + "\n";
    out += "ATOM LEDs lit: " + led_list(slot0 ? slot0->atom_leds() : 0) + "\n";
    out += "rotary switch: " + std::to_string(board.rotary) + "\n";
    // Both registers are masked to their low byte and printed as two hex digits.
    out +=
        "backplane ID: " + hex_text(controller.device(9).get(BackplaneDevice::id_reg) & 0xff, 2) +
        ", DIP switch: " + hex_text(controller.device(9).get(BackplaneDevice::dip_reg) & 0xff, 2) +
        "\n";
    // The timer, pins and tick counter: on a controller with test fixtures,
    // or once a program or the scenario has used them.
    bool fixtures = false;
    // The timer section appears if any of slots 1 to 8 holds a TestFixture, or if the backplane
    // reports its timer as used, and only when slot 9 is a BackplaneDevice.
    for (int slot = 1; slot <= 8; ++slot)
        fixtures = fixtures || dynamic_cast<const TestFixture *>(&controller.device(slot));
    if (backplane && (fixtures || backplane->timer_used()))
        out += describe_backplane_timer(*backplane);
    return out;
}

// The battery sensor, and the R3600's 1-Wire serial number chip.
std::string describe_battery(const Controller &controller)
{
    const Board &board = controller.board;
    const int platform = controller.platform();
    std::string out;
    if (platform == platform_r3600_pci || platform == platform_e38 || platform == platform_r3600)
        out += std::string("battery: ") + (board.battery_low ? "low" : "good") + "\n";
    else
        out += "battery: no sensor on this board\n";
    if (platform == platform_r3600) {
        out += "serial number (DS2502):";
        // The ROM bytes are printed in upper-case hex, and the ROM counts as consistent only when
        // crc8 over its eight bytes is 0.
        for (uint8_t byte : board.serial_rom) {
            char buf[4];
            std::snprintf(buf, sizeof buf, " %02X", byte);
            out += buf;
        }
        if (Ds2502::crc8(board.serial_rom.data(), 8) != 0)
            out += " (CRC wrong)";
        // At most one 1-Wire fault is shown, since the fault is a single value.
        if (board.serial_fault == OneWireFault::no_presence)
            out += " (no presence pulse)";
        else if (board.serial_fault == OneWireFault::stuck_low)
            out += " (line stuck low)";
        out += "\n";
    }
    return out;
}

// The system watchdog of each board and the Linux watchdog device.
std::string describe_watchdogs(Controller &controller)
{
    const Board &board = controller.board;
    const int platform = controller.platform();
    const int64_t now = controller.clock().now_us();
    const auto *slot0 = dynamic_cast<const ControllerDevice *>(&controller.device(0));
    std::string out;
    // Geode and Z520 have their system watchdog in slot 0's device, both R3600 boards have it
    // behind I/O ports, and E38 uses the Linux watchdog device below.
    if (slot0 && (platform == platform_geode || platform == platform_z520))
        out += "system watchdog (slot 0): " + countdown_state(slot0->system_watchdog(), now) + "\n";
    if (platform == platform_r3600_pci || platform == platform_r3600)
        out += "system watchdog (ports 0xA8-0xAE): " +
               countdown_state(controller.ports().watchdog(), now) + "\n";
    if (platform == platform_e38) {
        const LinuxWatchdog &wd = controller.linux_watchdog();
        // With no device, watchdog_module set prints "no device" and unset prints "iTCO_wdt not
        // loaded".
        if (!wd.exists())
            out += std::string("/dev/watchdog: none (") +
                   (board.watchdog_module ? "no device" : "iTCO_wdt not loaded") + ")\n";
        else
            out += std::string("/dev/watchdog: ") + (wd.is_open() ? "open" : "closed") + ", " +
                   countdown_state(wd.countdown(), now) + "\n";
    }
    return out;
}

// The controller device's second watchdog, timer, serial number and MAC record.
std::string describe_slot0(Controller &controller, const ControllerDevice &slot0)
{
    const int platform = controller.platform();
    const int64_t now = controller.clock().now_us();
    std::string out;
    out += "second watchdog (slot 0): " + countdown_state(slot0.second_watchdog(), now) + "\n";
    out += "timer: " +
           (slot0.timer_enabled() ? "enabled, value " + std::to_string(slot0.timer_value())
                                  : std::string("disabled")) +
           "\n";
    out += "serial number: ";
    // The R3600's serial number lives in the DS2502 and is printed by describe_battery instead.
    if (platform == platform_r3600) {
        out += "on the board's 1-Wire chip, not behind the slot driver\n";
    } else {
        for (size_t i = 0; i < 8; ++i)
            out += (i ? " " : "") + hex_byte(slot0.serial()[i]);
        out += "\n";
    }
    // The label gives the first and last SRAM address inclusively, hence the +7 for the eight
    // bytes read below.
    out += "MAC record (SRAM " + std::to_string(ControllerDevice::mac_record) + "-" +
           std::to_string(ControllerDevice::mac_record + 7) + "):";
    for (size_t i = 0; i < 8; ++i)
        out += " " + hex_byte(slot0.sram().get(ControllerDevice::mac_record + i));
    out += "\n";
    return out;
}

// What the board refused, and the services `systemctl` was told to start or stop.
std::string describe_refusals(Controller &controller, const SimRoot &root)
{
    const int platform = controller.platform();
    std::string out;
    // What the board refused, as a clean run shows: all 0.
    out += "refused: " + std::to_string(controller.unprivileged_port_accesses) +
           " port accesses without I/O privilege";
    if (platform == platform_r3600_pci || platform == platform_r3600)
        out += ", " + std::to_string(controller.ports().refused()) + " port watchdog writes";
    if (platform == platform_e38)
        out += ", " + std::to_string(controller.linux_watchdog().refused()) +
               " /dev/watchdog requests";
    out += "\n";
    const auto units = services(root);
    // The login service counts as running unless the log names it; the loop overwrites `login` for
    // each matching unit, so the last match in first-named order decides.
    bool login = true;
    for (const auto &[unit, running] : units)
        if (login_service(unit))
            login = running;
    out += std::string("login service serial-getty: ") + (login ? "running" : "stopped") + "\n";
    // Every other unit gets its own line, in the order the log first named it.
    for (const auto &[unit, running] : units)
        if (!login_service(unit))
            out += "service " + unit + ": " + (running ? "running" : "stopped") + "\n";
    return out;
}

} // namespace

std::string describe_board(Controller &controller, const SimRoot &root)
{
    // The sections always come in the order panel, battery, watchdogs, slot 0, refusals; the slot
    // 0 section needs device 0 to be a ControllerDevice.
    std::string out =
        describe_panel(controller) + describe_battery(controller) + describe_watchdogs(controller);
    if (const auto *slot0 = dynamic_cast<const ControllerDevice *>(&controller.device(0)))
        out += describe_slot0(controller, *slot0);
    return out + describe_refusals(controller, root);
}

std::string describe_slots(Controller &controller, const SimRoot &root)
{
    namespace cat = slotio::catalogue;
    // Model numbers are offset by the series: catalogue model 57 shows as 4057, or as 5057 when
    // the 5000-series marker exists.
    const int base = root.exists(SimRoot::series_marker) ? 5000 : 4000;
    std::string out;
    for (int slot = 1; slot <= 8; ++slot) {
        out += "slot " + std::to_string(slot) + ": ";
        const auto *module = dynamic_cast<const Module *>(&controller.device(slot));
        // Presence is checked before the type, so an absent slot shows "no device" and a present
        // device that is not a Module shows "empty".
        if (!controller.present(slot)) {
            out += "no device\n";
            continue;
        }
        if (!module) {
            out += "empty\n";
            continue;
        }
        const cat::IdRow row = cat::id_row(module->id());
        char head[48];
        // A catalogue model above 254 is taken as unknown, and only the raw ID is printed.
        if (row.model > 254)
            std::snprintf(head, sizeof head, "unknown module (ID 0x%02x)", module->id());
        else
            std::snprintf(head, sizeof head, "%u (ID 0x%02x)", base + row.model, module->id());
        out += head;
        // Every module kind that holds the module appends its text, so more than one kind can add
        // to the same line.
        for (const ModuleKind *kind : module_kinds())
            if (kind->holds(*module))
                out += kind->show(*module);
        out += '\n';
    }
    return out;
}

// The I2C adapters: the functions an adapter lacks, and for each EEPROM its
// address, type, current address, protected writes refused and the bytes
// written (the first few, by address).
std::string describe_i2c(Controller &controller)
{
    // At most this many written bytes are listed per chip before " ...".
    constexpr size_t shown = 8;
    I2cBus &bus = controller.i2c();
    std::string out;
    for (const auto &[number, adapter] : bus.adapters()) {
        const std::string name = "i2c-" + std::to_string(number);
        // An adapter is listed on its own line only when its functions differ from the default,
        // naming the default ones it lacks.
        if (adapter.functions != I2cBus::default_functions)
            out += name + ": lacks " +
                   I2cBus::function_names(I2cBus::default_functions & ~adapter.functions) + "\n";
        for (const auto &[address, chip] : adapter.chips) {
            char line[96];
            std::snprintf(line, sizeof line, "%s 0x%02x %s: current address 0x%04x, ", name.c_str(),
                          address, chip->type_name(), chip->pointer());
            out += line;
            out += std::to_string(chip->protected_writes()) + " protected writes refused, " +
                   std::to_string(chip->written().size()) + " bytes written";
            size_t n = 0;
            // n counts entries as they are printed: the first gets ": " in front, and reaching the
            // ninth prints " ..." and stops.
            for (const auto &[at, value] : chip->written()) {
                if (n++ == shown) {
                    out += " ...";
                    break;
                }
                std::snprintf(line, sizeof line, "%s%04x=%02x", n == 1 ? ": " : " ", at, value);
                out += line;
            }
            out += "\n";
        }
    }
    // The write-protect line is shown only when at least one adapter exists.
    if (!bus.adapters().empty())
        out += std::string("i2c write-protect line: ") +
               (bus.write_protected() ? "high (EEPROM writes refused)" : "low") + "\n";
    return out;
}

// Each SPI memory: its spidev settings, the chip's state, what it refused
// and the start of the last write.
std::string describe_spi_memories(const Controller &controller)
{
    std::string out;
    for (const auto &m : controller.spi_memories()) {
        const std::string &path = m->path();
        out += path + ": mode " + hex_text(m->mode(), 2) + ", " +
               std::to_string(m->bits_per_word()) + " bits per word, max speed " +
               std::to_string(m->speed_hz()) + " Hz, bufsiz " + std::to_string(m->bufsiz()) + "\n";
        // Any kind other than mram is printed as nor.
        out += path + " memory: " + (m->kind() == SpiMemory::Kind::mram ? "mram " : "nor ") +
               std::to_string(m->memory().size()) + " bytes, status " + hex_text(m->status(), 2) +
               ", " + (m->asleep() ? "asleep" : "awake") +
               "; refused: " + std::to_string(m->refused_writes) + " writes, " +
               std::to_string(m->refused_requests) +
               " driver requests; ignored: " + std::to_string(m->ignored_commands) + " asleep, " +
               std::to_string(m->unknown_commands) + " unknown\n";
        const SpiMemory::LastWrite &w = m->last_write;
        out += path + " last write: ";
        // An empty head means no write has been recorded, so neither the count nor the address is
        // printed.
        if (w.head.empty()) {
            out += "none\n";
            continue;
        }
        out += std::to_string(w.count) + " bytes at " + hex(w.address, 24) + ":";
        for (uint8_t byte : w.head)
            out += " " + hex_byte(byte);
        // " ..." marks a write longer than the head bytes that were kept.
        out += w.count > w.head.size() ? " ...\n" : "\n";
    }
    return out;
}

namespace {

// "register SLOT REG VALUE": a register as the device shows it.
std::string set_register(Controller &controller, const std::vector<std::string> &words, bool &ok)
{
    // Each word is checked with number against its upper bound: slot 10, register Device::window -
    // 1, value 0xffffffff. `ok` stays false on every early return.
    uint32_t slot = 0, a = 0, b = 0;
    if (!number(words[1], 10, slot))
        return "slots are 0 to 10: " + words[1];
    if (!number(words[2], Device::window - 1, a))
        return "register numbers are 0 to " + std::to_string(Device::window - 1) + ": " + words[2];
    if (!number(words[3], 0xffffffffu, b))
        return "not a 32-bit number: " + words[3];
    Device &device = controller.device(static_cast<int>(slot));
    // unsettable_register is told whether the slot is a module slot (1 to 8). A backplane gets a
    // further per-bit check, and any non-empty reason stops the command before set is called.
    if (const std::string why = unsettable_register(device, a, slot >= 1 && slot <= 8);
        !why.empty())
        return "slot " + words[1] + ": " + why;
    if (const auto *backplane = dynamic_cast<const BackplaneDevice *>(&device))
        if (const std::string why = backplane->unsettable_bits(a, b); !why.empty())
            return "slot " + words[1] + ": " + why;
    device.set(a, b);
    ok = true;
    return "";
}

} // namespace

std::string control(Controller &controller, const SimRoot &root, std::string_view command, bool &ok)
{
    // Splitting on whitespace means repeated or surrounding spaces do not matter.
    std::istringstream in{std::string(command)};
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    // `ok` starts false, so every early return that gives a message reports failure unless a
    // branch sets it.
    ok = false;
    uint32_t a = 0;
    // `show` takes no arguments; "show x" falls through to the unknown-command reply.
    if (words.size() == 1 && words[0] == "show") {
        ok = true;
        return describe_slots(controller, root) + describe_board(controller, root) +
               describe_i2c(controller) + describe_spi_memories(controller);
    }
    const int platform = controller.platform();
    if (words.size() == 2 && words[0] == "rotary") {
        if (!number(words[1], 15, a))
            return "the rotary switch is 0 to 15: " + words[1];
        controller.board.rotary = static_cast<int>(a);
        ok = true;
        return "";
    }
    if (words.size() == 2 && words[0] == "dip") {
        if (!number(words[1], 255, a))
            return "the DIP switch is 0 to 255: " + words[1];
        // The DIP switch is stored in device 9's dip_reg register, the same one describe_panel
        // reads back.
        controller.device(9).set(BackplaneDevice::dip_reg, a);
        ok = true;
        return "";
    }
    if (words.size() == 2 && words[0] == "battery") {
        if (words[1] != "good" && words[1] != "low")
            return "the battery is good or low: " + words[1];
        // The word is checked before the platform, so a bad value is reported even on a board with
        // no sensor.
        if (platform != platform_r3600_pci && platform != platform_e38 &&
            platform != platform_r3600)
            return "this board has no battery sensor the library can read (R3600 and E38 boards "
                   "only)";
        controller.board.battery_low = words[1] == "low";
        ok = true;
        return "";
    }
    if (words.size() == 2 && words[0] == "series") {
        if (words[1] != "4000" && words[1] != "5000")
            return "the series is 4000 or 5000";
        // The series changes the marker file that describe_slots reads to pick its model base.
        root.set_series(words[1] == "5000" ? 5000 : 4000);
        ok = true;
        return "";
    }
    std::string answer;
    // Each module kind gets both the words and the raw command. The first whose set returns true
    // ends the search, with its answer and `ok` as it left them.
    for (const ModuleKind *kind : module_kinds())
        if (kind->set(controller, words, command, answer, ok))
            return answer;
    // The register command is tried only after every module kind, so a kind that claims these
    // words takes precedence.
    if (words.size() == 4 && words[0] == "register")
        return set_register(controller, words, ok);
    // An unmatched command is echoed as it was sent, with `ok` still false.
    return "unknown command: " + std::string(command);
}

} // namespace pacsim
