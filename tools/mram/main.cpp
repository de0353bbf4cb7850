// mram: reads or writes the MAC address of the second LAN port, kept in the
// last eight bytes of the controller's battery-backed SRAM.
//
// Record at 524280: four fixed prefix bytes, the operator's bytes 5 and 6,
// then two zero bytes. The prefix is a locally administered unicast address
// (first byte with bit 1 set and bit 0 clear): 02 4e 56 4b.
#include "slotio.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int record_address = 524280;
constexpr unsigned char prefix[4] = {0x02, 0x4e, 0x56, 0x4b};

void usage()
{
    std::puts("Useage: Write LAN2-MAC5 LAN2-MAC6");
    std::puts("example :./mram 1 2 3");
    std::puts("Useage: Read LAN2 MAC address");
    std::puts("example :./mram 0 0 0");
}

// A MAC byte given on the command line: a decimal number from 0 to 255.
bool mac_byte(const char *text, unsigned char &byte)
{
    if (*text == '\0')
        return false;
    int v = 0;
    for (const char *c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        v = v * 10 + (*c - '0');
        if (v > 255)
            return false;
    }
    byte = static_cast<unsigned char>(v);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    constexpr int controller = 0;
    if (Open_Slot(controller) != 0) {
        std::puts("open Slot failed!");
        return -1;
    }
    if (argc != 4) {
        usage();
        return 0;
    }
    const int mode = std::atoi(argv[1]);
    if (mode == 0) {
        for (int a = record_address; a < record_address + 6; ++a)
            std::printf("%02x ", static_cast<unsigned>(Read_SRAM(a)) & 0xffu);
    } else if (mode == 1) {
        // A byte that is not 0 to 255 would be cut to another address than
        // the one meant: refuse it before anything is written.
        unsigned char mac[2] = {};
        for (int i = 0; i < 2; ++i) {
            if (!mac_byte(argv[2 + i], mac[i])) {
                std::printf("byte %d must be a number from 0 to 255: %s\n", 5 + i, argv[2 + i]);
                usage();
                Close_Slot(controller);
                return 1;
            }
        }
        const unsigned char record[8] = {prefix[0], prefix[1], prefix[2], prefix[3],
                                         mac[0],    mac[1],    0,         0};
        for (int i = 0; i < 8; ++i)
            Write_SRAM(record_address + i, record[i]);
    }
    Close_Slot(controller);
    return 0;
}
