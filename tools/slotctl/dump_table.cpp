/*
 * Lays out register cells as a hex table of sixteen columns. A header row gives the column digits,
 * then comes one row per block of sixteen registers, from the lowest cell's block to the
 * highest's. A cell that failed to read shows XX, a register with no cell shows blanks, and
 * trailing blanks are trimmed.
 */
#include "dump_table.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace slotctl {

namespace {

void trim_right(std::string &line)
{
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
}

} // namespace

std::string dump_table(const std::vector<DumpCell> &cells)
{
    if (cells.empty())
        return "";
    // The map sorts the cells by register, so begin and rbegin give the lowest and highest. A
    // later cell for the same register replaces an earlier one.
    std::map<unsigned, const DumpCell *> by_reg;
    for (const DumpCell &c : cells)
        by_reg[c.reg] = &c;
    const unsigned first_row = by_reg.begin()->first & ~15u;
    const unsigned last_row = by_reg.rbegin()->first & ~15u;
    // Labels take two digits when the highest register is below 0x100 and three otherwise; a
    // highest register of 0x1a3 gives rows such as "1a0:".
    const int digits = by_reg.rbegin()->first < 0x100 ? 2 : 3;

    std::string out(static_cast<size_t>(digits) + 1, ' ');
    for (unsigned col = 0; col < 16; ++col) {
        char head[8];
        std::snprintf(head, sizeof head, "  %x", col);
        out += head;
    }
    out += '\n';
    // A block in the span with no cells still prints, as its bare label.
    for (unsigned row = first_row; row <= last_row; row += 16) {
        char label[16];
        std::snprintf(label, sizeof label, "%0*x:", digits, row);
        std::string line = label;
        for (unsigned col = 0; col < 16; ++col) {
            const auto it = by_reg.find(row + col);
            if (it == by_reg.end()) {
                line += "   ";
            } else if (!it->second->read_ok) {
                line += " XX";
            } else {
                char cell[8];
                std::snprintf(cell, sizeof cell, " %02x", it->second->value);
                line += cell;
            }
        }
        trim_right(line);
        out += line + '\n';
    }
    return out;
}

} // namespace slotctl
