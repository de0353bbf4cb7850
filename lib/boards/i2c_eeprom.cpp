// A serial EEPROM on an I2C adapter, through the kernel's i2c-dev device and
// libi2c's SMBus transfers; its write-protect line is bit 5 of the GPIO bank
// at ports 0x7C (data) and 0x9C (direction).
#include "boards/i2c_eeprom.h"

#include "boards/port_io.h"
#include "os/os.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

namespace slotio {
namespace {

constexpr unsigned short wp_dir = 0x9C, wp_data = 0x7C;
constexpr unsigned char wp_bit = 0x20;
constexpr unsigned int pause_after_transfer_us = 10;

// The SMBus functions the driver asks of the adapter, in the order checked.
struct Function {
    unsigned long bit;
    const char *message;
};
constexpr Function required_functions[] = {
    {I2C_FUNC_SMBUS_READ_BYTE,
     "\nError: I2C_FUNC_SMBUS_READ_BYTE function is required. Program halted.\n\n"},
    {I2C_FUNC_SMBUS_WRITE_BYTE,
     "\nError: I2C_FUNC_SMBUS_WRITE_BYTE function is required. Program halted.\n\n"},
    {I2C_FUNC_SMBUS_READ_BYTE_DATA,
     "\nError: I2C_FUNC_SMBUS_READ_BYTE_DATA function is required. Program halted.\n\n"},
    {I2C_FUNC_SMBUS_WRITE_BYTE_DATA,
     "\nError: I2C_FUNC_SMBUS_WRITE_BYTE_DATA function is required. Program halted.\n\n"},
    {I2C_FUNC_SMBUS_READ_WORD_DATA,
     "\nError: I2C_FUNC_SMBUS_READ_WORD_DATA function is required. Program halted.\n\n"},
    {I2C_FUNC_SMBUS_WRITE_WORD_DATA,
     "\nError: I2C_FUNC_SMBUS_WRITE_WORD_DATA function is required. Program halted.\n\n"},
};

// "Error <what>: <strerror(errno)>" on standard error; errno is kept.
void report(const char *what)
{
    const int err = errno;
    std::fprintf(stderr, "Error %s: %s\n", what, std::strerror(err));
    errno = err;
}

// The transfer's result, named when it failed, then the bus pause.
int after_transfer(int result, const char *name)
{
    if (result < 0)
        report(name);
    const int err = errno;
    os::usleep(pause_after_transfer_us);
    errno = err;
    return result;
}

void unknown_type() { std::fputs("ERR: unknown eeprom type\n", stderr); }

// The chip's address pointer: one byte (type 1) or high then low (type 2).
int set_address(EepromHandle *h, uint16_t address)
{
    const unsigned char high = static_cast<unsigned char>(address >> 8);
    const unsigned char low = static_cast<unsigned char>(address & 0xFF);
    if (h->type == 1)
        return i2c_write_1b(h, low);
    if (h->type == 2) {
        const unsigned char bytes[2] = {high, low};
        return i2c_write_2b(h, bytes);
    }
    unknown_type();
    return -1;
}

// One receive: the byte at the chip's current address, or -1.
int receive(EepromHandle *h)
{
    const int value = os::smbus::read_byte(h->descriptor);
    return value < 0 ? -1 : value;
}

// The wait after a successful write. A negative delay waits nothing; a long
// one is slept in pieces that usleep's unsigned microseconds can hold.
void write_delay(int ms)
{
    constexpr uint64_t piece_us = 1'000'000'000;
    for (uint64_t us = ms > 0 ? static_cast<uint64_t>(ms) * 1000 : 0; us > 0;) {
        const uint64_t now = us < piece_us ? us : piece_us;
        os::usleep(static_cast<unsigned int>(now));
        us -= now;
    }
}

// Drives the write-protect line and sets it high (protected) or low.
void set_write_protect(bool protect)
{
    if (!raise_io_privilege())
        return;
    os::port::out(static_cast<unsigned char>(os::port::in(wp_dir) | wp_bit), wp_dir);
    const unsigned char data = os::port::in(wp_data);
    os::port::out(static_cast<unsigned char>(protect ? data | wp_bit : data & ~wp_bit), wp_data);
}

// Closes a descriptor eeprom_open will not hand out; errno is kept for the
// caller's message.
void drop(int fd)
{
    const int err = errno;
    os::close(fd);
    errno = err;
}

} // namespace

int i2c_write_1b(EepromHandle *handle, unsigned char byte)
{
    return after_transfer(os::smbus::write_byte(handle->descriptor, byte), "i2c_write_1b");
}

int i2c_write_2b(EepromHandle *handle, const unsigned char *bytes)
{
    return after_transfer(os::smbus::write_byte_data(handle->descriptor, bytes[0], bytes[1]),
                          "i2c_write_2b");
}

int i2c_write_3b(EepromHandle *handle, const unsigned char *bytes)
{
    const auto word = static_cast<uint16_t>(bytes[1] | bytes[2] << 8);
    return after_transfer(os::smbus::write_word_data(handle->descriptor, bytes[0], word),
                          "i2c_write_3b");
}

} // namespace slotio

using namespace slotio;

extern "C" {

int eeprom_open(const char *device_path, int slave_address, int type, int write_delay_ms,
                EepromHandle *handle)
{
    if (!handle)
        return -1;
    handle->slave_address = 0;
    handle->descriptor = 0;
    handle->device_path = nullptr;
    if (!device_path) {
        errno = EFAULT;
        report("eeprom_open");
        return -1;
    }
    const int fd = os::open(device_path, O_RDWR);
    if (fd <= 0) {
        report("eeprom_open");
        if (fd == 0)
            drop(fd);
        return -1;
    }
    unsigned long funcs = 0;
    if (os::ioctl(fd, I2C_FUNCS, &funcs) < 0) {
        report("eeprom_open");
        drop(fd);
        return -1;
    }
    for (const Function &f : required_functions) {
        if ((funcs & f.bit) == 0) {
            std::fputs(f.message, stderr);
            std::exit(1);
        }
    }
    // I2C_SLAVE takes the address itself in place of a pointer.
    void *address =
        reinterpret_cast<void *>(static_cast<uintptr_t>(static_cast<long>(slave_address)));
    if (os::ioctl(fd, I2C_SLAVE, address) < 0) {
        report("eeprom_open");
        drop(fd);
        return -1;
    }
    handle->descriptor = fd;
    handle->slave_address = slave_address;
    handle->device_path = device_path;
    handle->type = type;
    handle->write_delay_ms = write_delay_ms;
    return 0;
}

int eeprom_close(EepromHandle *handle)
{
    if (!handle)
        return -1;
    // An open hands out only descriptors above 0: a failed open leaves 0 in
    // the handle, a close -1, and neither is the handle's to close (0 is
    // the process's standard input).
    if (handle->descriptor > 0)
        os::close(handle->descriptor);
    handle->descriptor = -1;
    handle->device_path = nullptr;
    handle->type = 0;
    return 0;
}

int eeprom_read_byte(EepromHandle *handle, uint16_t address)
{
    if (!handle)
        return -1;
    os::ioctl(handle->descriptor, BLKFLSBUF, nullptr);
    if (const int rc = set_address(handle, address); rc < 0)
        return rc;
    return receive(handle);
}

int eeprom_read_current_byte(EepromHandle *handle)
{
    if (!handle)
        return -1;
    os::ioctl(handle->descriptor, BLKFLSBUF, nullptr);
    return receive(handle);
}

int eeprom_write_byte(EepromHandle *handle, uint16_t address, unsigned char value)
{
    if (!handle)
        return -1;
    const unsigned char high = static_cast<unsigned char>(address >> 8);
    const unsigned char low = static_cast<unsigned char>(address & 0xFF);
    int rc = -1;
    if (handle->type == 1) {
        const unsigned char bytes[2] = {low, value};
        rc = i2c_write_2b(handle, bytes);
    } else if (handle->type == 2) {
        const unsigned char bytes[3] = {high, low, value};
        rc = i2c_write_3b(handle, bytes);
    } else {
        unknown_type();
        return -1;
    }
    if (rc == 0)
        write_delay(handle->write_delay_ms);
    return rc;
}

void eeprom_enable_wp(void) { set_write_protect(true); }
void eeprom_disable_wp(void) { set_write_protect(false); }

} // extern "C"
