// A scenario file in a directory of its own, removed when the object goes.
#pragma once

#include "support/temp_dir.h"

#include <fstream>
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

} // namespace slotio_test
