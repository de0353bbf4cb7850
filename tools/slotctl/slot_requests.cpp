#include "slot_requests.h"

#include "failure.h"
#include "module_words.h"
#include "slot/request.h"

#include <cerrno>
#include <cstring>

namespace slotctl {

namespace {

std::string reason()
{
    const int err = errno;
    return err ? std::strerror(err) : "the request failed";
}

} // namespace

std::string read_register(int slot, unsigned reg, bool word, uint32_t &value)
{
    SlotRequest r{};
    r.reg = reg;
    errno = 0;
    if (slotio::detail::request(slot, word ? SLOT_READ_REG16 : SLOT_READ_REG, &r) != 0)
        return reason();
    value = r.value & (word ? 0xffffu : 0xffu);
    return "";
}

std::string write_register(int slot, unsigned reg, bool word, uint32_t value)
{
    SlotRequest r{};
    r.reg = reg;
    r.value = value;
    errno = 0;
    if (slotio::detail::request(slot, word ? SLOT_WRITE_REG16 : SLOT_WRITE_REG, &r) != 0)
        return reason();
    return "";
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
