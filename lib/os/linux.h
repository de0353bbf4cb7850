// The machine's own calls: thin wrappers over libc, the functions the
// production table installs and the trace flavour's table passes calls to.
#pragma once

#include <cstdint>
#include <cstdio>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>

namespace slotio::os::host {

int open(const char *path, int flags);
int close(int fd);
int ioctl(int fd, unsigned long code, void *arg);
FILE *popen(const char *command, const char *mode);
int pclose(FILE *stream);
int system(const char *command);
int stat(const char *path, struct stat *st);
int gettimeofday(struct timeval *tv);
int usleep(unsigned int microseconds);
long read(int fd, void *buffer, unsigned long size);
long write(int fd, const void *buffer, unsigned long size);
int nanosleep(const struct timespec *request, struct timespec *remain);
void sync();
int iopl(int level);
unsigned char port_in(unsigned short port);
void port_out(unsigned char value, unsigned short port);
int smbus_read_byte(int fd);
int smbus_write_byte(int fd, uint8_t value);
int smbus_write_byte_data(int fd, uint8_t command, uint8_t value);
int smbus_write_word_data(int fd, uint8_t command, uint16_t value);

} // namespace slotio::os::host
