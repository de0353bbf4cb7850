// The controller's factory serial number. Platforms 1 to 4 answer it from
// the slot driver in one request on the controller device; platform 5 has no
// driver path and reads the board's 1-Wire chip (one_wire.cpp).
#include "slot/platform.h"
#include "slot/request.h"

namespace slotio {
namespace {

constexpr int controller_slot = 0;

// Four bytes of a word, most significant first.
void put_word(unsigned char *out, uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(word >> (24 - 8 * i));
}

} // namespace
} // namespace slotio

using namespace slotio;

extern "C" void Fetch_ID(unsigned char *serial)
{
    // A null buffer has nowhere to take the number: nothing is asked.
    if (!serial)
        return;
    switch (GetPlatform()) {
    case platform_geode:
    case platform_z520:
    case platform_r3600_pci:
    case platform_e38: {
        SlotRequest r{};
        if (detail::request(controller_slot, SLOT_FETCH_ID, &r) != 0)
            r = SlotRequest{}; // a failed request answers zeros
        put_word(serial, r.hi);
        put_word(serial + 4, r.lo);
        return;
    }
    case platform_r3600: plat5_Fetch_ID(serial); return;
    default: detail::unsupported("Fetch_ID"); return;
    }
}
