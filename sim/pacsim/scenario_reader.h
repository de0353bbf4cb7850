// Reading the values of a scenario file: each value checked for its type and
// range, and a fault reported as one line naming the file, the line and the key.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <toml++/toml.h>
#include <utility>
#include <vector>

namespace pacsim {

// One line naming the file, the line and the key: "geode.toml:4: board.cpu: unknown key".
// Whatever the file, key or parser put in it, it stays one line: characters
// that would break it are escaped.
class ScenarioError : public std::runtime_error {
  public:
    explicit ScenarioError(const std::string &what);
};

class ScenarioReader {
  public:
    explicit ScenarioReader(std::string file) : file_(std::move(file)) {}

    [[noreturn]] void fail(const toml::node *node, const std::string &key,
                           const std::string &what) const;

    // Rejects every key of `table` that is not in `known`.
    void only(const toml::table &table, const std::string &prefix,
              std::initializer_list<std::string_view> known) const
    {
        only(table, prefix, std::vector<std::string_view>(known));
    }
    void only(const toml::table &table, const std::string &prefix,
              const std::vector<std::string_view> &known) const;

    // Notes `file` as the backing file of the memory at `key`, and rejects
    // it when another memory keeps the same file already, by whatever path
    // or link: their writes would overwrite each other.
    void backing_file(const toml::node *node, const std::string &key,
                      const std::string &file) const;

    const toml::table &table(const toml::node &node, const std::string &key) const;
    bool boolean(const toml::node &node, const std::string &key) const;
    std::string string(const toml::node &node, const std::string &key) const;
    int64_t integer(const toml::node &node, const std::string &key, int64_t lo, int64_t hi) const;

    // A number of seconds, integer or with hundredths (350735.47), within
    // 0 to `max_s`; in hundredths of a second.
    int64_t centiseconds(const toml::node &node, const std::string &key, int64_t max_s) const;

    // A number, integer or floating point, within lo to hi.
    double real(const toml::node &node, const std::string &key, double lo, double hi,
                const char *unit = "") const;

    const std::string &file() const { return file_; }

  private:
    // An integer or a floating-point value as a double; else the error
    // `expected`.
    double any_number(const toml::node &node, const std::string &key, const char *expected) const;
    // A file that exists is its device and inode (a hard link is the same
    // file); one that does not yet is its path with the links of its
    // directories resolved.
    struct FileIdentity {
        dev_t device = 0;
        ino_t inode = 0;
        std::string path;
        bool operator==(const FileIdentity &) const = default;
    };
    static FileIdentity identity_of(const std::string &file);

    std::string file_;
    mutable std::vector<std::pair<std::string, FileIdentity>> backing_files_;
};

} // namespace pacsim
