// A temporary directory of the process's own, removed with everything in it
// when the object goes, and a guard that works in a directory for a while.
#pragma once

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unistd.h>

namespace slotio_test {

class TempDir {
  public:
    // A new directory in `parent` (the system's temporary directory when
    // empty).
    explicit TempDir(const std::string &parent = "")
    {
        const std::filesystem::path base =
            parent.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(parent);
        std::string templ = (base / "slotio-XXXXXX").string();
        if (!mkdtemp(templ.data()))
            throw std::runtime_error("cannot create a directory in " + templ);
        path_ = templ;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

    // The path of `name` in the directory; writes `content` (every byte of
    // it) there unless it is empty.
    std::string file(const std::string &name, const std::string &content = "") const
    {
        const std::string p = *this / name;
        if (!content.empty())
            std::ofstream(p, std::ios::binary) << content;
        return p;
    }

    // Removes everything in it, keeping the directory.
    void clear() const
    {
        std::error_code ec;
        for (const auto &e : std::filesystem::directory_iterator(path_, ec))
            std::filesystem::remove_all(e.path(), ec);
    }

  private:
    std::string path_;
};

// Works in `dir` for the life of the object, then goes back to where the
// process was (a fuzzer reads and writes its corpus by relative names
// between inputs).
class InDir {
  public:
    explicit InDir(const std::string &dir) : back_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (back_ < 0 || chdir(dir.c_str()) != 0)
            throw std::runtime_error("cannot enter " + dir);
    }
    ~InDir()
    {
        [[maybe_unused]] const int ok = fchdir(back_);
        close(back_);
    }
    InDir(const InDir &) = delete;
    InDir &operator=(const InDir &) = delete;

  private:
    int back_;
};

} // namespace slotio_test
