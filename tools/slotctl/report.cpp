/*
 * Each emit writes the JSON record or the text, then '\n', and flushes stdout at once.
 */
#include "report.h"

#include <cstdio>

namespace slotctl {

void Report::emit(const std::string &text, const Record &record) const
{
    const std::string line = json_ ? record.dump() : text;
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace slotctl
