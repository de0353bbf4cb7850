// The machine's own calls on the real controller.
#include "os/linux.h"

#include <cstdlib>
#include <fcntl.h>

extern "C" {
#include <i2c/smbus.h>
}
#include <sys/io.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace slotio::os::host {

// Each wrapper hands its arguments unchanged to the libc call of the same name and returns its
// result, so failures come back as that call reports them, mostly -1 with errno set.
int open(const char *path, int flags) { return ::open(path, flags); }
int close(int fd) { return ::close(fd); }
int ioctl(int fd, unsigned long code, void *arg) { return ::ioctl(fd, code, arg); }
FILE *popen(const char *command, const char *mode) { return ::popen(command, mode); }
int pclose(FILE *stream) { return ::pclose(stream); }
int system(const char *command) { return std::system(command); }
int stat(const char *path, struct stat *st) { return ::stat(path, st); }
// The timezone argument is always null; only the time value is filled in.
int gettimeofday(struct timeval *tv) { return ::gettimeofday(tv, nullptr); }
int usleep(unsigned int microseconds) { return ::usleep(microseconds); }
// Sizes pass as unsigned long and results as long, converted implicitly to and from size_t and
// ssize_t.
long read(int fd, void *buffer, unsigned long size) { return ::read(fd, buffer, size); }
long write(int fd, const void *buffer, unsigned long size) { return ::write(fd, buffer, size); }
int nanosleep(const struct timespec *request, struct timespec *remain)
{
    return ::nanosleep(request, remain);
}
void sync() { ::sync(); }

// The processor's IN and OUT instructions; <sys/io.h> takes the value first.
int iopl(int level) { return ::iopl(level); }
// Both port calls need I/O privilege raised first, as by iopl; without it the instruction faults.
unsigned char port_in(unsigned short port) { return ::inb(port); }
void port_out(unsigned char value, unsigned short port) { ::outb(value, port); }

// libi2c's SMBus transfers (each one I2C_SMBUS request on the descriptor).
int smbus_read_byte(int fd) { return ::i2c_smbus_read_byte(fd); }
// Like smbus_read_byte, these return a negative value on failure; the read returns the byte, 0 to
// 255, on success.
int smbus_write_byte(int fd, uint8_t value) { return ::i2c_smbus_write_byte(fd, value); }
int smbus_write_byte_data(int fd, uint8_t command, uint8_t value)
{
    return ::i2c_smbus_write_byte_data(fd, command, value);
}
// SMBus sends the 16-bit value low byte first.
int smbus_write_word_data(int fd, uint8_t command, uint16_t value)
{
    return ::i2c_smbus_write_word_data(fd, command, value);
}

} // namespace slotio::os::host
