// get, set and dump: any register of any slot device.
#include "dump_table.h"
#include "failure.h"
#include "module_words.h"
#include "numbers.h"
#include "open_slots.h"
#include "slot_requests.h"
#include "verbs.h"

#include <cstdio>

namespace slotctl {

namespace {

std::string where(int slot, unsigned reg)
{
    return "slot " + std::to_string(slot) + " register " + std::to_string(reg);
}

} // namespace

int get_verb(const Args &args, const Report &report)
{
    OpenSlots slots;
    slots.open(args.slot);
    uint32_t value = 0;
    if (const std::string why = read_register(args.slot, args.reg, args.word, value); !why.empty())
        throw DeviceError{where(args.slot, args.reg) + ": the read failed: " + why};
    report.emit(hex_text(value, args.word ? 4 : 2),
                Record{{"slot", args.slot}, {"register", args.reg}, {"value", value}});
    return 0;
}

int set_verb(const Args &args, const Report &)
{
    OpenSlots slots;
    slots.open(args.slot);
    const auto value = static_cast<uint32_t>(args.value);
    if (const std::string why = write_register(args.slot, args.reg, args.word, value); !why.empty())
        throw DeviceError{where(args.slot, args.reg) + ": the write failed: " + why};
    return 0;
}

int dump_verb(const Args &args, const Report &report)
{
    OpenSlots slots;
    slots.open(args.slot);
    std::vector<unsigned> regs;
    if (args.range_given) {
        for (unsigned r = args.first; r <= args.last; ++r)
            regs.push_back(r);
    } else {
        uint32_t id = 0;
        const bool module_slot = args.slot >= 1 && args.slot <= 8;
        if (module_slot && !read_register(args.slot, 0, false, id).empty())
            id = 0; // unknown: the plain window
        regs = decoded_registers(args.slot, static_cast<uint8_t>(id));
    }
    std::vector<DumpCell> cells;
    for (const unsigned reg : regs) {
        uint32_t value = 0;
        const std::string why = read_register(args.slot, reg, false, value);
        cells.push_back({reg, why.empty(), static_cast<uint8_t>(value)});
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
        table.pop_back(); // emit ends the last line
        report.emit(table, Record());
    }
    return 0;
}

} // namespace slotctl
