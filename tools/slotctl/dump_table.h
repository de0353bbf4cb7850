// The register table of `slotctl dump`, laid out as i2cdump prints one:
// a header of the sixteen column digits, then one row per sixteen registers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace slotctl {

struct DumpCell {
    unsigned reg;
    bool read_ok; // false: the request failed ("XX")
    uint8_t value;
};

// The table for the cells given, in any order: rows from the one holding the
// lowest register to the one holding the highest; registers without a cell
// are left blank. Rows are labelled "00:" while every register is below
// 0x100, else "000:". Lines end in '\n' and carry no trailing blanks. No
// cells: "".
std::string dump_table(const std::vector<DumpCell> &cells);

} // namespace slotctl
