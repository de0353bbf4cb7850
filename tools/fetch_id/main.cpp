// fetch_id: prints the controller's eight-byte serial number, or on request
// a help text, the supported controller models or the library version. Only
// the first option is looked at.
#include "slotio.h"

#include <cstdio>
#include <getopt.h>

namespace {

void help()
{
    std::puts("Read Serial Number.");
    std::puts("-h,     display this help and exit");
    std::puts("-v,     appear used lib version");
    std::puts("-s,     support Norvik platform");
}

} // namespace

int main(int argc, char *argv[])
{
    static const option long_options[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'v'},
        {"support", no_argument, nullptr, 's'},
        {nullptr, 0, nullptr, 0},
    };
    switch (getopt_long(argc, argv, "hvs", long_options, nullptr)) {
    case -1: break;
    case 'h': help(); return 0;
    case 'v': std::printf("SDK version = %s \n", GetSDKversion()); return 0;
    case 's': std::puts("Support VK-1A, VK-2A, VK-3A"); return 0;
    default: std::puts("Try `fetch_id -h' for more information."); return 0;
    }

    constexpr int controller = 0;
    if (Open_Slot(controller) > 0) {
        std::puts("open Slot failed!");
        return -1;
    }
    unsigned char serial[8] = {};
    Fetch_ID(serial);
    std::printf("serial number = ");
    for (unsigned char byte : serial)
        std::printf("%x ", byte);
    std::printf("\n");
    Close_Slot(controller);
    return 0;
}
