// A battery-backed memory of the controller: a byte array that may be kept in
// a file. Every byte written lands in the file at once (write through), so
// what a program wrote is there when pacsim starts again, even after pacsim
// was killed. A file must have exactly the memory's size; a new one is
// created with the memory's blank contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pacsim {

class BackedMemory {
  public:
    BackedMemory(size_t size, uint8_t blank) : bytes_(size, blank), blank_(blank) {}
    ~BackedMemory();
    BackedMemory(const BackedMemory &) = delete;
    BackedMemory &operator=(const BackedMemory &) = delete;

    size_t size() const { return bytes_.size(); }
    // Bytes outside the memory read as the blank value and keep nothing.
    uint8_t get(size_t address) const { return address < size() ? bytes_[address] : blank_; }
    void set(size_t address, uint8_t value);

    // Keeps the memory in `path`: loads the file when it exists, else
    // creates it blank. false with the reason when the file cannot be used.
    bool attach(const std::string &path, std::string &why);
    const std::string &path() const { return path_; }
    // Bytes written that the file did not take (a full disk).
    unsigned lost_writes() const { return lost_writes_; }

    // Why `path` could not hold a memory of `size` bytes ("" when it can):
    // an existing file of another size or that is not a regular file, or a
    // missing file whose directory does not exist.
    static std::string unusable(const std::string &path, size_t size);

  private:
    std::vector<uint8_t> bytes_;
    uint8_t blank_;
    int fd_ = -1;
    unsigned lost_writes_ = 0;
    std::string path_;
};

} // namespace pacsim
