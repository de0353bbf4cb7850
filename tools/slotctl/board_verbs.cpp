// info, list and led: the board, the module slots, the front LEDs.
#include "boards.h"
#include "failure.h"
#include "module_words.h"
#include "numbers.h"
#include "open_slots.h"
#include "slot_requests.h"
#include "slotio.h"
#include "verbs.h"

#include <cerrno>
#include <cstdio>
#include <memory>

namespace slotctl {

namespace {

// Runs one of the library's calls that reach the board's x86 ports on the
// boards that have them; false when the I/O privilege was refused. The
// library then touches no port, reads 0 (a rotary switch at 0 and a battery
// "low" that are not true), says "iopl: <reason>" on standard error once and
// leaves the refusal in errno.
template <typename Call> bool with_ports(const Board &board, Call call)
{
    // errno is cleared first so that an EPERM left by an earlier call cannot pass for a refusal.
    // On a board without ports the result is true whatever errno holds.
    errno = 0;
    call();
    return !board.ports || (errno != EPERM && errno != EACCES);
}

int run_info(const Report &report)
{
    // The record and the text are built side by side. A value the board table lacks is null in the
    // record, and its text line tests that null, so the two forms cannot disagree.
    OpenSlots slots;
    slots.open(0);
    slots.open(9);
    const int platform = GetPlatform();
    const Board &board = board_of(platform);

    Record r;
    std::string text;
    // The first line gets no leading newline and each later one gets one, so the text never ends
    // in a newline.
    const auto line = [&text](const std::string &name, const std::string &value) {
        text += (text.empty() ? "" : "\n") + name + ": " + value;
    };
    r["platform"] = platform;
    r["board"] = board.name;
    line("board", std::string(board.name) + " (platform " + std::to_string(platform) + ")");

    r["slots"] = nullptr;
    if (board.slot_count)
        r["slots"] = GetSlotCount();
    line("slots", r["slots"].is_null() ? "n/a" : std::to_string(r["slots"].get<int>()));

    const int id = GetBackPlaneID(), dip = GetDIPswitch();
    r["backplane_id"] = id;
    r["dip_switch"] = dip;
    line("backplane ID", hex_text(static_cast<unsigned>(id), 2));
    line("DIP switch", hex_text(static_cast<unsigned>(dip), 2));

    r["rotary_switch"] = nullptr;
    // A value is stored only when the table offers the switch and the port call was not refused. A
    // refused call reads 0, which would otherwise pass for a real switch position.
    if (int rotary = 0; board.rotary && with_ports(board, [&] { rotary = GetRotaryID(0); }))
        r["rotary_switch"] = rotary;
    line("rotary switch",
         r["rotary_switch"].is_null() ? "n/a" : std::to_string(r["rotary_switch"].get<int>()));

    r["battery"] = nullptr;
    // A nonzero status is "good" and zero is "low". A refused call leaves null, because its 0
    // would read as a low battery.
    if (int battery = 0; board.battery && with_ports(board, [&] { battery = BatteryStatus(0); }))
        r["battery"] = battery ? "good" : "low";
    line("battery", r["battery"].is_null() ? "n/a" : r["battery"].get<std::string>());

    // The status is always printed as eight hex digits, e.g. 0x00000001.
    const auto status = static_cast<unsigned>(getSystemStatus());
    r["system_status"] = status;
    line("system status", hex_text(status, 8));

    r["serial_number"] = nullptr;
    // Zeroed, although the bytes are only shown when have_serial is true.
    unsigned char serial[8] = {};
    bool have_serial = false;
    // Board 5's 1-Wire read checks its CRC, and gives -1 without the I/O
    // privilege as well.
    if (board.serial && platform == 5)
        have_serial = plat5_Fetch_ID(serial) == 0;
    else if (board.serial) {
        // Fetch_ID returns nothing that is checked here, so every board other than 5 with a serial
        // entry counts as having one.
        Fetch_ID(serial);
        have_serial = true;
    }
    std::string serial_text = "n/a", serial_hex;
    if (have_serial) {
        serial_text.clear();
        // Each byte becomes two lowercase hex digits. The text separates them with spaces, while
        // the JSON value runs them together: eight bytes give 23 characters against 16.
        for (const unsigned char b : serial) {
            char byte[4];
            std::snprintf(byte, sizeof byte, "%02x", b);
            serial_text += (serial_text.empty() ? "" : " ") + std::string(byte);
            serial_hex += byte;
        }
        r["serial_number"] = serial_hex;
    }
    line("serial number", serial_text);

    r["library_version"] = GetSDKversion();
    line("library version", GetSDKversion());
    report.emit(text, r);
    return 0;
}

int run_list(const Report &report)
{
    // Only the backplane device is opened here. Each module slot gets its own OpenSlots per pass,
    // so one slot that fails is reported and the loop goes on to the next.
    OpenSlots backplane;
    backplane.open(9);
    const Board &board = board_of(GetPlatform());
    // A board without the slot count register: every module slot there can be.
    const int count = board.slot_count ? GetSlotCount() : 8;
    // Module slots are 1 to 8, so a larger count from GetSlotCount is capped there.
    for (int slot = 1; slot <= count && slot <= 8; ++slot) {
        Record r;
        r["slot"] = slot;
        char line[160];
        OpenSlots module;
        // An empty string means the slot opened; otherwise it is the reason, shown after "no
        // device".
        std::string why = module.try_open(slot);
        const char *state = "no device";
        uint32_t id = 0;
        if (why.empty()) {
            why = read_register(slot, 0, false, id);
            state = "no answer"; // it opens, but refuses the ID byte's read
        }
        // Either failure gives a line with null ID and model, the state as its type and the reason
        // as error. The run still ends with status 0.
        if (!why.empty()) {
            r["id"] = nullptr;
            r["model"] = nullptr;
            r["type"] = state;
            r["error"] = why;
            std::snprintf(line, sizeof line, "slot %d  %-4s  %-6s  %s (%s)", slot, "--", "-", state,
                          why.c_str());
            report.emit(line, r);
            continue;
        }
        const int type = GetModuleType(slot);
        char model[16] = {};
        GetExactlyNameOfModule(slot, model);
        // Type 0 is the "empty" of the list help; its model shows as "-" and is null in the
        // record.
        const bool empty = type == 0;
        r["id"] = id;
        r["model"] = empty ? Record(nullptr) : Record(model);
        r["type"] = type_words(type);
        std::snprintf(line, sizeof line, "slot %d  0x%02x  %-6s  %s", slot, id, empty ? "-" : model,
                      type_words(type));
        report.emit(line, r);
    }
    return 0;
}

// led: PATTERN, or N on|off.
struct LedArgs {
    int pattern = -1; // a pattern code, or -1: one LED
    int led = -1;
    bool on = false;
};

struct LedWords {
    std::string pattern, state;

    LedArgs checked() const
    {
        LedArgs args;
        // The first word changes meaning with the second. "led 5" is pattern 5 (0 to 8), while
        // "led 1 on" reads the same first word as LED 1 (0 to 2).
        if (state.empty()) {
            args.pattern = static_cast<int>(number("PATTERN", pattern, 0, 8));
        } else {
            args.led = static_cast<int>(number("LED", pattern, 0, 2));
            args.on = on_off("the state", state);
        }
        return args;
    }
};

int run_led(const LedArgs &args)
{
    const Board &board = board_of(GetPlatform());
    const bool pattern = args.pattern >= 0;
    // The board table is checked first, so a missing LED path is a device failure (status 1).
    if (pattern ? !board.led_pattern : !board.led_single)
        throw DeviceError{std::string("the ") + board.name + " board has no path to " +
                          (pattern ? "set the front LEDs by pattern" : "switch one front LED")};
    OpenSlots slots;
    // Slot 0 is opened only for the pattern path, and only on boards whose SetLED is a request on
    // slot 0.
    if (pattern && board.led_slot0)
        slots.open(0);
    // with_ports is always true on boards without ports, so only a board with ports can end in the
    // privilege error below.
    const bool set = with_ports(board, [&] {
        if (pattern)
            SetLED(static_cast<unsigned>(args.pattern));
        else
            SetLED_Single(static_cast<char>(args.led), args.on ? 1 : 0);
    });
    if (!set)
        throw DeviceError{"the front LEDs are on the board's I/O ports: no I/O privilege (run "
                          "as root)"};
    return 0;
}

// info and list take no arguments, so their definers add nothing to the verb.
Run define_info(CLI::App &) { return run_info; }

Run define_list(CLI::App &) { return run_list; }

Run define_led(CLI::App &verb)
{
    const auto w = std::make_shared<LedWords>();
    verb.add_option("PATTERN", w->pattern, "a pattern code 0 to 8, or the LED 0 to 2")
        ->type_name("")
        ->required();
    verb.add_option("STATE", w->state, "on or off (for one LED)")->type_name("");
    // The Report is unused: led prints nothing when it succeeds.
    return [w](const Report &) { return run_led(w->checked()); };
}

} // namespace

const Verb info_verb = {
    "info", "the board, slot count, switches, battery, status, serial number",
    "Prints one 'name: value' line each: board (name and platform code), slots,\n"
    "backplane ID, DIP switch, rotary switch, battery (good or low), system status,\n"
    "serial number, library version. A value the board has no path for shows n/a\n"
    "(null with --json). Opens slots 0 and 9; writes nothing.\n",
    define_info};

const Verb list_verb = {
    "list", "one line per module slot: ID byte, model, type",
    "Prints one line per module slot of the backplane (all eight on a board\n"
    "without a slot count register), in fixed columns:\n"
    "  slot 1  0x1f  4057    digital output\n"
    "  slot 3  0x00  -       empty\n"
    "  slot 4  --    -       no device (No such file or directory)\n"
    "'empty' is an ID byte the catalogue has no module for; 'no device' a slot\n"
    "device that cannot be opened: the other slots are still listed and the\n"
    "status stays 0. Opens slot 9, then each module slot in turn; writes nothing.\n",
    define_list};

const Verb led_verb = {
    "led", "set the front LEDs",
    "led PATTERN sets all three front LEDs from a pattern code (0 to 8: bits 0-2\n"
    "LEDs 0-2, 8 all off, 0 all on); led N on|off switches LED N (0 to 2) alone.\n"
    "A board without that LED path is a device failure (status 1).\n",
    define_led};

} // namespace slotctl
