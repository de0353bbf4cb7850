// Reading the files a test looks at, and the paths of the examples.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace slotio_test {

// Every byte of the file at `path`; empty when it cannot be read.
inline std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The path of `name` in the project's examples/ ("geode.toml", "cpuinfo/e38.txt").
inline std::string examples(const std::string &name)
{
    return std::string(SLOTIO_EXAMPLES_DIR) + "/" + name;
}

} // namespace slotio_test
