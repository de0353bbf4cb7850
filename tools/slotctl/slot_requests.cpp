#include "slot_requests.h"

#include "failure.h"
#include "module_words.h"
#include "slotio.h"

#include <cerrno>
#include <cstring>

namespace slotctl {

// The library's register calls say nothing of a failed request: a read gives
// 0 and a write is dropped. The driver's refusal is in errno, which a request
// that succeeds leaves alone.

std::string read_register(int slot, unsigned reg, bool word, uint32_t &value)
{
    errno = 0;
    const int r = static_cast<int>(reg);
    value = word ? inw(slot, r) : inb(slot, r);
    // A failed read gives 0: any other value was read.
    if (value == 0 && errno != 0)
        return std::strerror(errno);
    return "";
}

std::string write_register(int slot, unsigned reg, bool word, uint32_t value)
{
    errno = 0;
    const int r = static_cast<int>(reg);
    if (word)
        outw(slot, r, static_cast<unsigned short>(value));
    else
        outb(slot, r, static_cast<unsigned char>(value));
    return errno != 0 ? std::strerror(errno) : "";
}

uint8_t module_id(int slot)
{
    uint32_t id = 0;
    const std::string why = read_register(slot, 0, false, id);
    if (!why.empty())
        throw DeviceError{"slot " + std::to_string(slot) + ": the ID byte cannot be read: " + why};
    return static_cast<uint8_t>(id);
}

std::string describe_module(int slot)
{
    const int type = GetModuleType(slot);
    if (type == 0)
        return "slot " + std::to_string(slot) + " is empty";
    char text[16] = {};
    GetExactlyNameOfModule(slot, text);
    return "slot " + std::to_string(slot) + " holds a " + text + " " + type_words(type) + " module";
}

} // namespace slotctl
