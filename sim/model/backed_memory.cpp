/*
 * Mirrors a byte array in a file, writing through on every change. attach vets the path with
 * unusable, opens or creates the file, then either loads the memory from it or seeds it with the
 * current bytes. After that, set writes each byte to memory and to the same offset in the file.
 * The descriptor belongs to the object and is closed on replacement or destruction.
 */
#include "sim/model/backed_memory.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace pacsim {

// fd_ is -1 while no file is attached.
BackedMemory::~BackedMemory()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void BackedMemory::set(size_t address, uint8_t value)
{
    // An out-of-range write changes nothing and is not counted.
    if (address >= size())
        return;
    // Memory is updated first, so get returns the value even if the file write fails.
    bytes_[address] = value;
    // A byte the file did not take stays in memory and is counted.
    if (fd_ >= 0 && ::pwrite(fd_, &value, 1, static_cast<off_t>(address)) != 1)
        ++lost_writes_;
}

std::string BackedMemory::unusable(const std::string &path, size_t size)
{
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (fs::exists(st)) {
        if (!fs::is_regular_file(st))
            return path + " is not a regular file";
        const auto n = fs::file_size(path, ec);
        if (ec)
            return "cannot read " + path + ": " + ec.message();
        // A size mismatch is refused instead of truncating or extending the file.
        if (n != size)
            return path + " has " + std::to_string(n) + " bytes, the memory has " +
                   std::to_string(size);
        return "";
    }
    const fs::path dir = fs::path(path).parent_path();
    if (!dir.empty() && !fs::is_directory(dir, ec))
        return "no directory " + dir.string() + " for " + path;
    // A missing file whose directory exists, or a bare file name with no directory part, is
    // usable; attach creates it.
    return "";
}

bool BackedMemory::attach(const std::string &path, std::string &why)
{
    why = unusable(path, size());
    if (!why.empty())
        return false;
    // O_CREAT makes the file when it is missing, and O_CLOEXEC keeps the descriptor out of child
    // processes.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        why = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    ::fstat(fd, &st);
    // After unusable has passed, an empty file here is one that open just created.
    if (st.st_size == 0) {
        // A new file: the blank memory.
        if (::pwrite(fd, bytes_.data(), size(), 0) != static_cast<ssize_t>(size())) {
            why = "cannot write " + path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
    } else if (::pread(fd, bytes_.data(), size(), 0) != static_cast<ssize_t>(size())) {
        why = "cannot read " + path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // The old file is swapped out only after the new one loads, so a failed attach leaves the old
    // one in use.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
    path_ = path;
    return true;
}

} // namespace pacsim
