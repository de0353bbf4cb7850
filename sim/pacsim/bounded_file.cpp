#include "sim/pacsim/bounded_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pacsim {

bool read_bounded_file(const std::string &path, size_t max_bytes, std::string &text,
                       std::string &why)
{
    const std::string too_large = "larger than " + std::to_string(max_bytes) + " bytes";
    struct stat st {};
    // A FIFO, device or directory is refused before open, which would wait
    // for a FIFO's writer.
    if (::stat(path.c_str(), &st) != 0) {
        why = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";
        return false;
    }
    // The name may stand for something else by now: open without waiting
    // and look again at what was opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok)
        why = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        ok = false, why = "not a regular file";
    else if (static_cast<unsigned long long>(st.st_size) > max_bytes)
        ok = false, why = too_large;
    // The file may grow while it is read: the bound holds for what is read.
    text.clear();
    while (ok) {
        char buf[65536];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false, why = std::strerror(errno);
        } else if (n == 0) {
            break;
        } else if (text.size() + static_cast<size_t>(n) > max_bytes) {
            ok = false, why = too_large;
        } else {
            text.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    if (!ok)
        text.clear();
    return ok;
}

} // namespace pacsim
