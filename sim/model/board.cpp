#include "sim/model/board.h"

#include <sstream>
#include <string_view>

namespace pacsim {
namespace {

// Field `n` (1-based, split on blanks as awk does) of the first line of
// `text` that contains `key`; with `all` the fields of every such line run
// together, as the Geode probe prints them.
std::string field_of(const std::string &text, std::string_view key, int n, bool all)
{
    std::istringstream lines(text);
    std::string out;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(key) == std::string::npos)
            continue;
        std::istringstream fields(line);
        std::string f;
        for (int i = 0; i < n && fields >> f; ++i)
            if (i == n - 1)
                out += f;
        if (!all)
            break;
    }
    return out;
}

bool starts(const std::string &text, std::string_view prefix) { return text.starts_with(prefix); }

int probe_platform(const Board &board)
{
    if (starts(field_of(board.cpuinfo, "R3600", 5, false), "R3600")) {
        for (const std::string &line : board.pci)
            if (line.find("e159") != std::string::npos)
                return platform_r3600_pci;
        return platform_r3600;
    }
    if (starts(field_of(board.cpuinfo, "E38", 7, false), "E38"))
        return platform_e38;
    if (starts(field_of(board.cpuinfo, "Geode", 4, true), "Geode(TM)"))
        return platform_geode;
    if (starts(field_of(board.cpuinfo, "Z520", 7, false), "Z520"))
        return platform_z520;
    return platform_unrecognised;
}

} // namespace

int platform_of(const Board &board)
{
    Board::PlatformMemo &memo = board.platform_memo;
    if (memo.platform == 0 || memo.cpuinfo != board.cpuinfo || memo.pci != board.pci) {
        memo.platform = probe_platform(board);
        memo.cpuinfo = board.cpuinfo;
        memo.pci = board.pci;
    }
    return memo.platform;
}

} // namespace pacsim
