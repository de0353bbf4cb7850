// A scenario file in a directory of its own, removed when the object goes.
#pragma once

#include "support/process.h"
#include "support/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace slotio_test {

class ScenarioFile {
  public:
    explicit ScenarioFile(const std::string &text, const std::string &name = "scenario.toml")
        : path_(dir_ / name)
    {
        std::ofstream(path_) << text;
    }
    const std::string &path() const { return path_; }

  private:
    TempDir dir_;
    std::string path_;
};

// Runs `pacsim run` on `scenario` and checks its verdict: taken (status 0,
// nothing on standard error) when `message` is empty, else refused with
// status 2 and the one line "pacsim: FILE" followed by `message`. Returns
// what pacsim printed, for the caller's own checks.
inline Outcome expect_scenario_verdict(const ScenarioFile &scenario, const std::string &message)
{
    const Outcome o = run_program({PACSIM_BIN, "run", scenario.path(), "--", "/bin/true"});
    EXPECT_EQ(o.status, message.empty() ? 0 : 2);
    EXPECT_EQ(o.err, message.empty() ? "" : "pacsim: " + scenario.path() + message + "\n");
    return o;
}

} // namespace slotio_test
