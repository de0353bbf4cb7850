// A serial memory (SPI NOR command set, MRAM or NOR chip) behind the Linux
// spidev driver. Every exchange is one SPI_IOC_MESSAGE: one chip select for
// the whole message, the command first.
#include "boards/spi_memory.h"

#include "os/os.h"

#include "slotio.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/spi/spidev.h>

namespace slotio {
namespace {

// Command bytes are built in a cleared buffer of this size.
constexpr size_t command_buffer = 10;

// A transfer as the library sends it: 8 bits per word, the device's speed,
// no chip-select change; the caller sets buffers, length and delay.
spi_ioc_transfer transfer(const void *tx, void *rx, uint32_t length, uint16_t delay_us = 0)
{
    spi_ioc_transfer t;
    std::memset(&t, 0, sizeof t);
    t.tx_buf = reinterpret_cast<uintptr_t>(tx);
    t.rx_buf = reinterpret_cast<uintptr_t>(rx);
    t.len = length;
    t.delay_usecs = delay_us;
    t.bits_per_word = 8;
    return t;
}

// Sends a message of N transfers; a failure is reported on standard error.
template <size_t N> int send(int fd, std::array<spi_ioc_transfer, N> &message)
{
    const int rc = os::ioctl(fd, SPI_IOC_MESSAGE(N), message.data());
    if (rc < 0)
        std::perror("SPI_IOC_MESSAGE");
    return rc;
}

// Opcode and address, most significant address byte first.
void command_with_address(std::array<unsigned char, command_buffer> &cmd, unsigned char opcode,
                          int address)
{
    cmd.fill(0);
    const auto a = static_cast<uint32_t>(address);
    cmd[0] = opcode;
    cmd[1] = static_cast<unsigned char>(a >> 16);
    cmd[2] = static_cast<unsigned char>(a >> 8);
    cmd[3] = static_cast<unsigned char>(a);
}

// Refuses what would make the call touch memory it was not given.
int refuse()
{
    errno = EINVAL;
    return -1;
}

// The chunked calls' bounce buffer. One static area rather than 16 KiB of
// the caller's stack: an application thread or signal stack may be far
// smaller, and the library is used from one thread per process anyway. Its
// contents never outlive a call (zeroed at the start of each).
std::array<unsigned char, spi_chunk> bounce;

// Walks `length` bytes from `address` in messages of at most spi_chunk bytes:
// length / spi_chunk + 1 of them, so a length that is a whole number of
// chunks ends with an empty one, as the chip has always been sent. `move`
// takes the chip address, the offset in the caller's buffer and the byte
// count, and answers the transfer's result; the first failure ends the walk.
// Addresses advance modulo 2^32: a range near INT_MAX wraps, as the chip's 24
// address bits do, instead of overflowing.
template <typename Move> int in_chunks(int address, int length, Move move)
{
    const int chunks = length / spi_chunk + 1;
    int remaining = length;
    int rc = 0;
    auto at = static_cast<uint32_t>(address);
    for (int i = 0; i < chunks; ++i) {
        const int n = remaining >= spi_chunk ? spi_chunk : remaining;
        rc = move(static_cast<int>(at), static_cast<size_t>(i) * spi_chunk, n);
        if (rc < 0)
            return rc;
        at += spi_chunk;
        remaining -= spi_chunk;
    }
    return rc;
}

} // namespace

int spinor_command(int fd, unsigned char opcode)
{
    std::array<unsigned char, command_buffer> cmd{};
    cmd[0] = opcode;
    std::array<spi_ioc_transfer, 1> message{transfer(cmd.data(), nullptr, 1)};
    return send(fd, message);
}

int spinor_wrdi(int fd) { return spinor_command(fd, spi_opcode::write_disable); }

} // namespace slotio

using namespace slotio;

extern "C" {

void pabort(const char *message)
{
    std::perror(message);
    std::exit(1);
}

int spinor_wren(int fd) { return spinor_command(fd, spi_opcode::write_enable); }
int spinor_sleep(int fd) { return spinor_command(fd, spi_opcode::sleep); }
int spinor_wake(int fd) { return spinor_command(fd, spi_opcode::wake); }

int spinor_wrsr(int fd, unsigned char value)
{
    std::array<unsigned char, command_buffer> cmd{};
    cmd[0] = spi_opcode::write_status;
    cmd[1] = value;
    std::array<spi_ioc_transfer, 1> message{transfer(cmd.data(), nullptr, 2)};
    return send(fd, message);
}

int spinor_rdsr(int fd, unsigned char *status)
{
    if (!status)
        return refuse();
    std::array<unsigned char, command_buffer> cmd{};
    std::array<unsigned char, command_buffer> answer{};
    cmd[0] = spi_opcode::read_status;
    // The opcode goes out in the first byte; the chip clocks its status out
    // in the second.
    std::array<spi_ioc_transfer, 1> message{transfer(cmd.data(), answer.data(), 2)};
    const int rc = send(fd, message);
    if (rc >= 0)
        *status = answer[1];
    return rc;
}

int mram_spinor_read(int fd, int address, unsigned char *data, int count)
{
    if (!data || count < 0)
        return refuse();
    std::array<unsigned char, command_buffer> cmd;
    command_with_address(cmd, spi_opcode::read, address);
    std::array<spi_ioc_transfer, 2> message{transfer(cmd.data(), nullptr, 4),
                                            transfer(nullptr, data, static_cast<uint32_t>(count))};
    const int rc = send(fd, message);
    return rc < 0 ? rc : count;
}

int mram_spinor_write(int fd, int address, const unsigned char *data, int count)
{
    if (!data || count < 0)
        return refuse();
    std::array<unsigned char, command_buffer> cmd;
    command_with_address(cmd, spi_opcode::write, address);
    std::array<spi_ioc_transfer, 2> message{
        transfer(cmd.data(), nullptr, 4),
        transfer(data, nullptr, static_cast<uint32_t>(count), spi_write_delay_us)};
    return send(fd, message);
}

int spinor_read(int fd, int address, unsigned char *data, int length)
{
    if (!data || length < 0)
        return refuse();
    bounce.fill(0);
    return in_chunks(address, length, [&](int at, size_t offset, int n) {
        const int rc = mram_spinor_read(fd, at, bounce.data(), n);
        if (rc >= 0)
            std::memcpy(data + offset, bounce.data(), static_cast<size_t>(n));
        return rc;
    });
}

int spinor_write(int fd, int address, const unsigned char *data, int length)
{
    if (!data || length < 0)
        return refuse();
    bounce.fill(0);
    return in_chunks(address, length, [&](int at, size_t offset, int n) {
        std::memcpy(bounce.data(), data + offset, static_cast<size_t>(n));
        return mram_spinor_write(fd, at, bounce.data(), n);
    });
}

int spinor_init(int fd, unsigned char mode, unsigned char bits, unsigned int speed_hz,
                uint16_t unused)
{
    (void)unused;
    struct Step {
        unsigned long code;
        void *value;
        const char *failure;
    };
    const Step steps[] = {
        {SPI_IOC_WR_MODE, &mode, "can't set spi mode"},
        {SPI_IOC_RD_MODE, &mode, "can't get spi mode"},
        {SPI_IOC_WR_BITS_PER_WORD, &bits, "can't set bits per word"},
        {SPI_IOC_RD_BITS_PER_WORD, &bits, "can't get bits per word"},
        {SPI_IOC_WR_MAX_SPEED_HZ, &speed_hz, "can't set max speed hz"},
        {SPI_IOC_RD_MAX_SPEED_HZ, &speed_hz, "can't get max speed hz"},
    };
    for (const Step &s : steps)
        if (os::ioctl(fd, s.code, s.value) == -1)
            pabort(s.failure);
    int rc = spinor_wake(fd);
    if (rc < 0)
        return rc;
    rc = spinor_wren(fd);
    if (rc < 0)
        return rc;
    unsigned char status = 0;
    return spinor_rdsr(fd, &status);
}

} // extern "C"
