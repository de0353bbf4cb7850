// The machine's own calls on the real controller.
#include "os/linux.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace slotio::os::host {

int open(const char *path, int flags) { return ::open(path, flags); }
int close(int fd) { return ::close(fd); }
int ioctl(int fd, unsigned long code, void *arg) { return ::ioctl(fd, code, arg); }
FILE *popen(const char *command, const char *mode) { return ::popen(command, mode); }
int pclose(FILE *stream) { return ::pclose(stream); }
int system(const char *command) { return std::system(command); }
int stat(const char *path, struct stat *st) { return ::stat(path, st); }
int gettimeofday(struct timeval *tv) { return ::gettimeofday(tv, nullptr); }
int usleep(unsigned int microseconds) { return ::usleep(microseconds); }
long read(int fd, void *buffer, unsigned long size) { return ::read(fd, buffer, size); }
long write(int fd, const void *buffer, unsigned long size) { return ::write(fd, buffer, size); }

} // namespace slotio::os::host
