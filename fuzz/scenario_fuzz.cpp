// The scenario loader on arbitrary files: the input is written to a file
// and loaded, then put into a controller. A file the loader refuses must
// come back as its one-line error naming the file; nothing may crash, hang
// or run out of memory. The file's directory holds the examples' CPU texts
// (cpuinfo/<board>.txt), so that a scenario names its board as the examples
// do and reaches the keys only some boards take (1-Wire chip, battery);
// files a scenario makes there (backing files of its memories) go after each
// input.
#include "sim/model/controller.h"
#include "sim/pacsim/scenario.h"
#include "support/fuzz_input.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

using namespace slotio_test;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const TempDir dir;
    static const std::string file = dir / "scenario.toml";
    namespace fs = std::filesystem;
    static const bool boards = [] {
        fs::copy(fs::path(SLOTIO_EXAMPLES_DIR) / "cpuinfo", dir / "cpuinfo",
                 fs::copy_options::recursive);
        return true;
    }();
    (void)boards;
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    try {
        const pacsim::Scenario scenario = pacsim::load_scenario(file);
        pacsim::Controller controller;
        pacsim::apply(scenario, controller);
    } catch (const pacsim::ScenarioError &e) {
        const std::string what = e.what();
        if (what.rfind(file, 0) != 0)
            fuzz_fail("scenario error does not start with the file name: " + what);
        if (what.find('\n') != std::string::npos)
            fuzz_fail("scenario error of more than one line: " + what);
    }
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator(dir.path(), ec))
        if (e.path().filename() != "cpuinfo" && e.path() != file)
            fs::remove_all(e.path(), ec);
    return 0;
}
