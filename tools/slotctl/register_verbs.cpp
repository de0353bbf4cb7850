// get, set and dump: any register of any slot device.
#include "dump_table.h"
#include "failure.h"
#include "module_words.h"
#include "numbers.h"
#include "open_slots.h"
#include "slot_requests.h"
#include "verbs.h"

#include <cstdio>
#include <memory>

namespace slotctl {

namespace {

constexpr unsigned last_register = 2047; // a slot's window: 0 to 0x7FF

// The prefix of every device failure message: where(3, 16) is "slot 3 register 16".
std::string where(int slot, unsigned reg)
{
    return "slot " + std::to_string(slot) + " register " + std::to_string(reg);
}

// get and set: SLOT REG [VALUE] [--word].
struct RegisterArgs {
    int slot = -1;
    unsigned reg = 0;
    bool word = false;
    uint32_t value = 0;
};

// The raw words as CLI11 stores them. checked() range-checks them only when the verb runs, so a
// wrong number becomes a UsageError that names its argument.
struct RegisterWords {
    std::string slot, reg, value;
    bool word = false;

    // The numbers, each checked against its range; VALUE when `with_value`.
    RegisterArgs checked(bool with_value) const
    {
        RegisterArgs args;
        args.slot = slot_number(slot, 0, 10);
        args.word = word;
        // With --word the top register is 2046, one below the byte limit, and the limit for VALUE
        // grows from 0xff to 0xffff.
        args.reg =
            static_cast<unsigned>(number("REG", reg, 0, word ? last_register - 1 : last_register));
        if (with_value)
            args.value = static_cast<uint32_t>(number("VALUE", value, 0, word ? 0xffff : 0xff));
        return args;
    }
};

// Shared by get and set. CLI11 writes into the strings of `w`, and the Run lambda holds the
// shared_ptr, so they outlive define_get and define_set.
std::shared_ptr<RegisterWords> add_register(CLI::App &verb, bool with_value)
{
    auto w = std::make_shared<RegisterWords>();
    add_slot(verb, w->slot, "the slot, 0 to 10");
    verb.add_option("REG", w->reg, "the register")->type_name("")->required();
    if (with_value)
        verb.add_option("VALUE", w->value, "the value to write")->type_name("")->required();
    verb.add_flag("--word", w->word, "a 16-bit register");
    return w;
}

// The slot stays open only for this read; OpenSlots closes it when run_get returns or throws.
int run_get(const RegisterArgs &args, const Report &report)
{
    OpenSlots slots;
    slots.open(args.slot);
    uint32_t value = 0;
    // A read the driver refuses throws instead of printing 0, which read_register tells apart by
    // errno.
    if (const std::string why = read_register(args.slot, args.reg, args.word, value); !why.empty())
        throw DeviceError{where(args.slot, args.reg) + ": the read failed: " + why};
    // Two hex digits for a byte and four for a word: 0x1f, or 0x1234 with --word.
    report.emit(hex_text(value, args.word ? 4 : 2),
                Record{{"slot", args.slot}, {"register", args.reg}, {"value", value}});
    return 0;
}

// No Report is taken: a successful write prints nothing, with or without --json.
int run_set(const RegisterArgs &args)
{
    OpenSlots slots;
    slots.open(args.slot);
    const uint32_t value = args.value;
    if (const std::string why = write_register(args.slot, args.reg, args.word, value); !why.empty())
        throw DeviceError{where(args.slot, args.reg) + ": the write failed: " + why};
    return 0;
}

// dump: SLOT [FIRST [LAST]].
struct DumpArgs {
    int slot = -1;
    bool range_given = false;
    unsigned first = 0, last = 0;
};

struct DumpWords {
    std::string slot, first, last;
    bool first_given = false, last_given = false;

    // FIRST alone gives last = first, a single register. LAST is checked with FIRST as its
    // minimum, so "dump 3 32 16" is a UsageError.
    DumpArgs checked() const
    {
        DumpArgs args;
        args.slot = slot_number(slot, 0, 10);
        if (first_given) {
            args.range_given = true;
            args.first = static_cast<unsigned>(number("FIRST", first, 0, last_register));
            args.last = last_given
                            ? static_cast<unsigned>(number("LAST", last, args.first, last_register))
                            : args.first;
        }
        return args;
    }
};

int run_dump(const DumpArgs &args, const Report &report)
{
    OpenSlots slots;
    slots.open(args.slot);
    std::vector<unsigned> regs;
    if (args.range_given) {
        for (unsigned r = args.first; r <= args.last; ++r)
            regs.push_back(r);
    } else {
        uint32_t id = 0;
        // Only module slots 1 to 8 have their ID byte read. For slots 0, 9 and 10 id stays 0, and
        // decoded_registers picks the window by the slot alone.
        const bool module_slot = args.slot >= 1 && args.slot <= 8;
        if (module_slot && !read_register(args.slot, 0, false, id).empty())
            id = 0; // unknown: the plain window
        regs = decoded_registers(args.slot, static_cast<uint8_t>(id));
    }
    std::vector<DumpCell> cells;
    // dump has no --word, so every register is read as a byte. A refused read still gets a cell,
    // marked not read_ok so that the table shows XX.
    for (const unsigned reg : regs) {
        uint32_t value = 0;
        const std::string why = read_register(args.slot, reg, false, value);
        // read_register leaves value at 0 after a failure, so a failed cell carries 0 with read_ok
        // false.
        cells.push_back({reg, why.empty(), static_cast<uint8_t>(value)});
        // With --json each register is emitted as soon as it is read: value null and the driver's
        // reason under "error" on failure. The text table is built only after every read.
        if (report.json()) {
            Record r{{"slot", args.slot}, {"register", reg}};
            r["value"] = why.empty() ? Record(value) : Record(nullptr);
            if (!why.empty())
                r["error"] = why;
            report.emit("", r);
        }
    }
    if (!report.json()) {
        std::string table = dump_table(cells);
        // dump_table ends every line in '\n' and emit adds one more, so the last one is dropped to
        // avoid a blank line.
        table.pop_back(); // emit ends the last line
        report.emit(table, Record());
    }
    return 0;
}

Run define_get(CLI::App &verb)
{
    const auto w = add_register(verb, false);
    return [w](const Report &report) { return run_get(w->checked(false), report); };
}

Run define_set(CLI::App &verb)
{
    const auto w = add_register(verb, true);
    return [w](const Report &) { return run_set(w->checked(true)); };
}

Run define_dump(CLI::App &verb)
{
    const auto w = std::make_shared<DumpWords>();
    add_slot(verb, w->slot, "the slot, 0 to 10");
    // each() runs when CLI11 stores a value, so first_given and last_given record whether the word
    // was given at all.
    verb.add_option("FIRST", w->first, "the first register")
        ->type_name("")
        ->each([w](const std::string &) { w->first_given = true; });
    verb.add_option("LAST", w->last, "the last register")
        ->type_name("")
        ->each([w](const std::string &) { w->last_given = true; });
    // checked() runs only when Run is called, after parsing has filled the words, so a range error
    // surfaces as a UsageError from the verb.
    return [w](const Report &report) { return run_dump(w->checked(), report); };
}

} // namespace

const Verb get_verb = {
    "get", "read one register of a slot",
    "Prints the register's value in hex: 0x1f (0x1234 with --word). SLOT 0 to 10,\n"
    "REG 0 to 2047 (0 to 2046 with --word). A request the driver refuses is a\n"
    "device failure (status 1).\n",
    define_get};

const Verb set_verb = {"set", "write one register of a slot",
                       "Writes VALUE (0 to 255, or 0 to 65535 with --word) into REG (0 to 2047,\n"
                       "0 to 2046 with --word) of SLOT (0 to 10); prints nothing.\n",
                       define_set};

const Verb dump_verb = {
    "dump", "a table of a slot's registers, 16 to a row",
    "Prints the registers FIRST to LAST (0 to 2047) as i2cdump does: a header of\n"
    "the column digits, then rows '00: xx xx ...'; XX where the driver refused\n"
    "the read, blank where nothing was read. Without FIRST: the registers the\n"
    "device decodes, as far as its ID byte tells (a module of unknown registers,\n"
    "an empty slot and slots 0, 9 and 10: 0 to 15), so that a dump reads nothing\n"
    "a module would refuse. FIRST alone dumps that one register. With --json:\n"
    "one {\"slot\",\"register\",\"value\"} object per register read.\n",
    define_dump};

} // namespace slotctl
