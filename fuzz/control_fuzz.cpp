// pacsim's control commands (`pacsim set`, `pacsim show`) on a controller
// with a module of each kind: the input is a list of commands, one a line.
// Besides surviving any text, a command the controller accepts must take
// effect: a register it set reads back as the value given.
#include "sim/model/sim_root.h"
#include "sim/pacsim/control.h"
#include "support/fuzz_input.h"
#include "support/module_set.h"
#include "support/temp_dir.h"

#include "slotio.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

using namespace slotio_test;

namespace {

std::vector<std::string> words_of(std::string_view command)
{
    std::istringstream in{std::string(command)};
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// "register SLOT REG VALUE" accepted: the device now shows VALUE there.
void check_register(pacsim::Controller &controller, const std::vector<std::string> &w)
{
    const auto slot = static_cast<int>(std::strtoul(w[1].c_str(), nullptr, 0));
    const auto reg = static_cast<uint32_t>(std::strtoul(w[2].c_str(), nullptr, 0));
    const auto value = static_cast<uint32_t>(std::strtoull(w[3].c_str(), nullptr, 0));
    uint32_t words[8] = {};
    words[6] = reg; // SlotRequest::reg
    const int err = controller.request(slot, SLOT_READ_REG, words);
    if (err != 0 || words[1] != value)
        fuzz_fail("\"register " + w[1] + " " + w[2] + " " + w[3] + "\" accepted, but slot " +
                  std::to_string(slot) + " register " + std::to_string(reg) +
                  (err ? " cannot be read" : " reads " + std::to_string(words[1])));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // "svg SLOT FILE" writes into this directory.
    static const TempDir dir;
    const InDir in_dir(dir.path());

    pacsim::Controller controller;
    install_module_set(controller);
    const pacsim::SimRoot root(controller.board);

    const std::string_view text(reinterpret_cast<const char *>(data), size);
    bool wrote_files = false;
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view command = text.substr(at, end - at);
        at = end + 1;
        if (writes_outside_cwd(command))
            continue;
        const std::vector<std::string> w = words_of(command);
        wrote_files = wrote_files || (!w.empty() && w[0] == "svg");
        bool ok = false;
        const std::string answer = pacsim::control(controller, root, command, ok);
        if (!ok && answer.empty())
            fuzz_fail("a refused command without a reason: " + std::string(command));
        if (ok && w.size() == 4 && w[0] == "register")
            check_register(controller, w);
    }
    if (wrote_files)
        dir.clear();
    return 0;
}
