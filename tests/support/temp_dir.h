// A temporary directory for the life of the object, with files written into it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace slotio_test {

class TempDir {
  public:
    TempDir()
    {
        std::string t = std::filesystem::temp_directory_path() / "slotio-test-XXXXXX";
        path_ = mkdtemp(t.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    // The path of `name` in the directory; writes `content` (every byte of
    // it) there unless it is empty.
    std::string file(const std::string &name, const std::string &content = "") const
    {
        const std::string p = path_ + "/" + name;
        if (!content.empty())
            std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

} // namespace slotio_test
