// The seam between the library and the machine.
//
// Every contact with the kernel, the shell and the file system goes through
// the operation table below. The production table (linux.cpp) is plain libc;
// the simulator tables forward to a model or to a running pacsim. The table
// in use is chosen at link time and can be swapped at run time by tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>

namespace slotio::os {

struct Ops {
    int (*open)(const char *path, int flags);
    int (*close)(int fd);
    int (*ioctl)(int fd, unsigned long code, void *arg);
    FILE *(*popen)(const char *command, const char *mode);
    int (*pclose)(FILE *stream);
    int (*system)(const char *command);
    int (*stat)(const char *path, struct stat *st);
    int (*gettimeofday)(struct timeval *tv);
    int (*usleep)(unsigned int microseconds);
    long (*read)(int fd, void *buffer, unsigned long size);
    long (*write)(int fd, const void *buffer, unsigned long size);
    int (*nanosleep)(const struct timespec *request, struct timespec *remain);
    void (*sync)();
    // x86 port I/O: raise the I/O privilege level, then move single bytes.
    int (*iopl)(int level);
    unsigned char (*port_in)(unsigned short port);
    void (*port_out)(unsigned char value, unsigned short port);
    // SMBus transfers on an i2c-dev descriptor, as libi2c makes them: a
    // negative result with errno set on failure.
    int (*smbus_read_byte)(int fd);
    int (*smbus_write_byte)(int fd, uint8_t value);
    int (*smbus_write_byte_data)(int fd, uint8_t command, uint8_t value);
    int (*smbus_write_word_data)(int fd, uint8_t command, uint16_t value);
};

// Defined by exactly one backend linked into the program.
extern const Ops default_ops;

// The table every call below goes through.
extern const Ops *current;

// Swaps the table; nullptr puts the link-time default back. Returns the
// previous table.
const Ops *install(const Ops *ops);

inline int open(const char *path, int flags) { return current->open(path, flags); }
inline int close(int fd) { return current->close(fd); }
inline int ioctl(int fd, unsigned long code, void *arg) { return current->ioctl(fd, code, arg); }
inline FILE *popen(const char *command, const char *mode) { return current->popen(command, mode); }
inline int pclose(FILE *stream) { return current->pclose(stream); }
inline int system(const char *command) { return current->system(command); }
inline int stat(const char *path, struct stat *st) { return current->stat(path, st); }
inline int gettimeofday(struct timeval *tv) { return current->gettimeofday(tv); }
inline int usleep(unsigned int microseconds) { return current->usleep(microseconds); }
inline long read(int fd, void *buffer, unsigned long size)
{
    return current->read(fd, buffer, size);
}
inline long write(int fd, const void *buffer, unsigned long size)
{
    return current->write(fd, buffer, size);
}

inline int nanosleep(const struct timespec *request, struct timespec *remain)
{
    return current->nanosleep(request, remain);
}
inline void sync() { current->sync(); }

// The board's x86 I/O ports, value first as sys/io.h has it. Kept apart
// from the slot-register inb/outb of the public interface.
namespace port {
inline int iopl(int level) { return current->iopl(level); }
inline unsigned char in(unsigned short port) { return current->port_in(port); }
inline void out(unsigned char value, unsigned short port) { current->port_out(value, port); }
} // namespace port

// SMBus transfers on an i2c-dev descriptor (libi2c's calls).
namespace smbus {
inline int read_byte(int fd) { return current->smbus_read_byte(fd); }
inline int write_byte(int fd, uint8_t value) { return current->smbus_write_byte(fd, value); }
inline int write_byte_data(int fd, uint8_t command, uint8_t value)
{
    return current->smbus_write_byte_data(fd, command, value);
}
inline int write_word_data(int fd, uint8_t command, uint16_t value)
{
    return current->smbus_write_word_data(fd, command, value);
}
} // namespace smbus

// The slot number of a slot device path "/dev/slot<n>" (n 0 to 99), else -1.
inline int slot_of_path(const char *path)
{
    constexpr std::string_view prefix = "/dev/slot";
    const std::string_view p(path);
    if (!p.starts_with(prefix) || p.size() == prefix.size() || p.size() > prefix.size() + 2)
        return -1;
    int slot = 0;
    for (char c : p.substr(prefix.size())) {
        if (c < '0' || c > '9')
            return -1;
        slot = slot * 10 + (c - '0');
    }
    return slot;
}

// Microseconds on the seam's clock (wall clock time of day).
inline int64_t now_us()
{
    timeval tv{};
    gettimeofday(&tv);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

} // namespace slotio::os
