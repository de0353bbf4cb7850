// Board 5's serial number: a DS2502 on bit 0 of the rotary switch's GPIO
// bank, read with the 1-Wire reset, Read ROM command and read slots timed
// in software.
#include "boards/one_wire.h"

#include "boards/port_io.h"
#include "os/os.h"
#include "process_state.h"
#include "slotio.h"

#include <time.h>

namespace slotio {

uint32_t sndata_buf = 0;
uint32_t sndir_buf = 0;
const StateReset port_bytes_reset([] { sndata_buf = sndir_buf = 0; });

namespace {

constexpr unsigned short line_dir = 0x9C, line_data = 0x7C;
constexpr uint32_t line_bit = 0x01;
constexpr unsigned char read_rom = 0x33;
constexpr int presence_waits = 4096; // 1 us each before the chip counts as absent

unsigned char with_line(uint32_t saved, bool set)
{
    return static_cast<unsigned char>(set ? (saved | line_bit) : (saved & ~line_bit));
}

// Drives the line (direction bit set) or releases it to the chip and the
// pull-up (direction bit clear).
void drive(bool on) { os::port::out(with_line(sndir_buf, on), line_dir); }
// The level the host drives while it drives the line.
void level(bool high) { os::port::out(with_line(sndata_buf, high), line_data); }

void fill(unsigned char *serial, unsigned char value)
{
    for (int i = 0; i < 8; ++i)
        serial[i] = value;
}

// One write slot: a 1 is a short low pulse, a 0 holds the line low for the
// whole slot. The caller holds the I/O privilege.
void write_slot(int bit)
{
    level(true);
    drive(true);
    delay1us(1);
    level(false); // the slot begins
    if (bit) {
        delay1us(5);
        drive(false);
        delay1us(60);
    } else {
        delay1us(60);
        drive(false);
    }
}

} // namespace
} // namespace slotio

using namespace slotio;

extern "C" {

void delay1us(unsigned int count)
{
    if (count <= 9) {
        const struct timespec request = {0, static_cast<long>(count) * 1000};
        os::nanosleep(&request, nullptr);
    } else {
        os::usleep(count);
    }
}

void DS2502_DAT(int bit)
{
    // Called on its own, the process may not hold the privilege yet: a port
    // instruction without it is a fault that kills the process.
    if (!raise_io_privilege())
        return;
    write_slot(bit);
}

int plat5_Fetch_ID(unsigned char *serial)
{
    if (serial == nullptr || !raise_io_privilege())
        return -1;

    sndir_buf = os::port::in(line_dir);
    drive(false);
    sndata_buf = os::port::in(line_data);
    level(true);

    // Reset pulse, then the chip's presence pulse: wait for the line to come
    // back high.
    drive(true);
    level(false);
    delay1us(480);
    drive(false);
    delay1us(70);
    // Each wait is followed by a read: a chip that lets go of the line by the
    // end of the last wait is still heard.
    for (int waits = 0; (os::port::in(line_data)&line_bit) == 0; ++waits) {
        if (waits == presence_waits)
            return -1;
        delay1us(1);
    }
    delay1us(400);

    for (int i = 0; i < 8; ++i)
        write_slot((read_rom >> i) & 1);

    unsigned char rom[8] = {};
    for (unsigned char &byte : rom) {
        for (int bit = 0; bit < 8; ++bit) {
            level(true);
            drive(true);
            level(false);
            drive(false);
            delay1us(5);
            byte = static_cast<unsigned char>(byte >> 1);
            drive(false);
            if (os::port::in(line_data)&line_bit)
                byte = static_cast<unsigned char>(byte | 0x80);
            delay1us(60);
        }
    }
    for (int i = 0; i < 8; ++i)
        serial[i] = rom[i];

    unsigned sum = 0;
    for (unsigned char byte : rom)
        sum += byte;
    if ((sum & 0xFF) == 0 || crc8_maxim(rom, sizeof rom) != 0) {
        fill(serial, 0xAA);
        return -1;
    }
    return 0;
}

} // extern "C"
