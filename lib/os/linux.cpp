// The machine's own calls on the real controller.
#include "os/linux.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/io.h>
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
int nanosleep(const struct timespec *request, struct timespec *remain)
{
    return ::nanosleep(request, remain);
}
void sync() { ::sync(); }

// The processor's IN and OUT instructions; <sys/io.h> takes the value first.
int iopl(int level) { return ::iopl(level); }
unsigned char port_in(unsigned short port) { return ::inb(port); }
void port_out(unsigned char value, unsigned short port) { ::outb(value, port); }

} // namespace slotio::os::host
