/*
 * Turns slot-driver requests, x86 port accesses, i2c-dev calls and spidev calls into one-line
 * trace text, and decides whether a descriptor's open mode allows a given request. A constant
 * table maps each slot request code to its name, the record words it fills, the words it answers
 * and the access it needs. request_info searches that table, and both describe_request and
 * access_refusal are built on it. open_flags_text is shared by every open line and by the refusal
 * messages. All functions build and return new strings and keep no state between calls.
 */
#include "trace/request_names.h"

#include "slotio.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/i2c-dev.h>
#include <linux/spi/spidev.h>
#include <utility>

namespace slotio::trace {
namespace {

// A request that changes the device (a register, the selected slot, the
// EEPROM, the SRAM, a watchdog, the timer, an LED) needs write access; one
// that only looks at it needs read access.
constexpr uint8_t r = needs_read, w = needs_write;
// Columns are code, name, words filled on the way in, words the driver answers, and access bits.
// SLOT_SET_SIGNAL has access 0, so access_refusal never refuses it on any open mode. A code
// missing here is still traced, but only by its number.
constexpr RequestInfo requests[] = {
    {SLOT_GET_STATUS, "SLOT_GET_STATUS", 0, 0, r},
    {SLOT_SET_SIGNAL, "SLOT_SET_SIGNAL", w_signo | w_value | w_hi | w_reg, 0, 0},
    {SLOT_READ_REG, "SLOT_READ_REG", w_reg, w_value, r},
    {SLOT_WRITE_REG, "SLOT_WRITE_REG", w_reg | w_value, 0, w},
    {SLOT_SELECT, "SLOT_SELECT", w_value | w_reg, 0, w},
    {SLOT_READ_EEP, "SLOT_READ_EEP", w_reg | w_aux | w_hi | w_lo, w_value, r},
    {SLOT_WRITE_EEP, "SLOT_WRITE_EEP", w_reg | w_aux | w_hi | w_lo | w_value, 0, w},
    {SLOT_EEP_WRITE_ENABLE, "SLOT_EEP_WRITE_ENABLE", 0, 0, w},
    {SLOT_EEP_WRITE_DISABLE, "SLOT_EEP_WRITE_DISABLE", 0, 0, w},
    {SLOT_FETCH_ID, "SLOT_FETCH_ID", 0, w_hi | w_lo, r},
    {SLOT_READ_SRAM, "SLOT_READ_SRAM", w_reg, w_value, r},
    {SLOT_WRITE_SRAM, "SLOT_WRITE_SRAM", w_reg | w_value, 0, w},
    {SLOT_WDT_ENABLE, "SLOT_WDT_ENABLE", w_value | w_wdt_sel, 0, w},
    {SLOT_WDT_DISABLE, "SLOT_WDT_DISABLE", w_wdt_sel, 0, w},
    {SLOT_WDT_GET_EVENT, "SLOT_WDT_GET_EVENT", 0, w_value, r},
    {SLOT_WDT_CLEAR_EVENT, "SLOT_WDT_CLEAR_EVENT", w_value, 0, w},
    {SLOT_TIMER_ENABLE, "SLOT_TIMER_ENABLE", w_value, 0, w},
    {SLOT_TIMER_DISABLE, "SLOT_TIMER_DISABLE", 0, 0, w},
    {SLOT_READBACK_DO, "SLOT_READBACK_DO", w_reg, w_value, r},
    {SLOT_SET_LED, "SLOT_SET_LED", w_reg | w_value, 0, w},
    {SLOT_GET_ATOM_ROTARY, "SLOT_GET_ATOM_ROTARY", w_reg, w_value, r},
    {SLOT_SET_ATOM_LED, "SLOT_SET_ATOM_LED", w_reg | w_value, 0, w},
    {SLOT_READ_REG16, "SLOT_READ_REG16", w_reg, w_value, r},
    {SLOT_WRITE_REG16, "SLOT_WRITE_REG16", w_reg | w_value, 0, w},
};

// Indexed by bit position of Word: the name at index i belongs to mask 1 << i, and i is also that
// word's index in the record spans.
constexpr const char *word_names[8] = {"signo", "value", "aux", "spare",
                                       "hi",    "lo",    "reg", "wdt_sel"};

// Example: a mask of w_reg | w_value over words with 1 at index 6 and 16 at index 1 gives "reg=1
// value=0x10". The loop follows the order array, not the bit order.
void append_words(std::string &out, uint8_t mask, std::span<const uint32_t> words)
{
    // The register first: "reg=1 value=0x10" reads as the hardware does.
    constexpr int order[8] = {6, 0, 1, 2, 4, 5, 7, 3};
    bool first = true;
    for (int i : order) {
        // A span shorter than eight words silently drops the bits past its end instead of reading
        // out of bounds.
        if (i >= static_cast<int>(words.size()) || !(mask & (1u << i)))
            continue;
        char buf[48];
        // Only signal and register numbers print in decimal; every other word prints as hex.
        const bool decimal = i == 0 || i == 6; // signal and register numbers
        std::snprintf(buf, sizeof buf, decimal ? "%s%s=%u" : "%s%s=0x%x", first ? "" : " ",
                      word_names[i], words[i]);
        out += buf;
        first = false;
    }
}

} // namespace

// Linear search over the table; with duplicate codes, the first entry would win.
const RequestInfo *request_info(uint32_t code)
{
    for (const RequestInfo &r : requests)
        if (r.code == code)
            return &r;
    return nullptr;
}

std::string open_flags_text(int flags)
{
    std::string out;
    // The access mode is a two-bit field, not separate flags, so it is compared as a whole after
    // masking.
    switch (flags & O_ACCMODE) {
    case O_RDONLY: out = "O_RDONLY"; break;
    case O_WRONLY: out = "O_WRONLY"; break;
    case O_RDWR: out = "O_RDWR"; break;
    // Both mode bits set (value 3) falls here.
    default: out = "O_ACCMODE"; break; // neither read nor write: requests only
    }
    // O_SYNC holds the O_DSYNC bit: name it first.
    constexpr std::pair<int, const char *> names[] = {
        {O_SYNC, "O_SYNC"},         {O_DSYNC, "O_DSYNC"},         {O_NONBLOCK, "O_NONBLOCK"},
        {O_CLOEXEC, "O_CLOEXEC"},   {O_NOCTTY, "O_NOCTTY"},       {O_APPEND, "O_APPEND"},
        {O_CREAT, "O_CREAT"},       {O_EXCL, "O_EXCL"},           {O_TRUNC, "O_TRUNC"},
        {O_NOFOLLOW, "O_NOFOLLOW"}, {O_DIRECTORY, "O_DIRECTORY"},
    };
    // A name matches only when all of its bits are present, and those bits are then cleared. This
    // is why O_SYNC, which includes the O_DSYNC bit, is not followed by a second "O_DSYNC".
    unsigned rest = static_cast<unsigned>(flags) & ~static_cast<unsigned>(O_ACCMODE);
    for (const auto &[bits, name] : names) {
        const unsigned b = static_cast<unsigned>(bits);
        if ((rest & b) == b) {
            out += '|';
            out += name;
            rest &= ~b;
        }
    }
    // Any bits no name claimed are appended in hex, so no flag vanishes from the trace.
    if (rest) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "|0x%x", rest);
        out += buf;
    }
    return out;
}

std::string access_refusal(uint32_t code, int open_flags)
{
    const RequestInfo *info = request_info(code);
    if (!info)
        return {}; // the device turns down what it does not know
    // Write access is checked first, so a request that needed both kinds would report the missing
    // write access.
    const int mode = open_flags & O_ACCMODE;
    const bool can_read = mode == O_RDONLY || mode == O_RDWR;
    const bool can_write = mode == O_WRONLY || mode == O_RDWR;
    if ((info->access & needs_write) && !can_write)
        return "opened " + open_flags_text(open_flags) + ", no write access";
    if ((info->access & needs_read) && !can_read)
        return "opened " + open_flags_text(open_flags) + ", no read access";
    return {};
}

std::string describe_open(int slot, int flags, int error)
{
    // A nonzero error is expected to be an errno value, since it goes through strerror.
    return "open /dev/slot" + std::to_string(slot) + " " + open_flags_text(flags) +
           (error ? std::string(" -> failed (") + std::strerror(error) + ")"
                  : std::string(" -> ok"));
}

std::string describe_close(int slot) { return "close /dev/slot" + std::to_string(slot); }

std::string describe_iopl(int level, int error)
{
    return "iopl " + std::to_string(level) +
           (error ? std::string(" -> failed (") + std::strerror(error) + ")"
                  : std::string(" -> ok"));
}

std::string describe_port(unsigned port, unsigned value, bool write)
{
    char line[48];
    // %02x pads to at least two digits; larger ports or values still print in full.
    std::snprintf(line, sizeof line, "port 0x%02x %s 0x%02x", port, write ? "<-" : "->", value);
    return line;
}

// The head takes the request name and the filled words from `before`. An unknown code prints its
// hex number with no words. After the arrow comes either the failure with its strerror text and
// `why`, or the answer taken from `after`.
std::string describe_request(int slot, uint32_t code, std::span<const uint32_t> before,
                             std::span<const uint32_t> after, int error, std::string_view why)
{
    char head[64];
    const RequestInfo *info = request_info(code);
    std::string out;
    if (info) {
        std::snprintf(head, sizeof head, "slot %d %s", slot, info->name);
        out = head;
        // A request that fills no words gets no trailing space after its name.
        if (info->filled) {
            out += ' ';
            append_words(out, info->filled, before);
        }
    } else {
        std::snprintf(head, sizeof head, "slot %d request 0x%08x", slot, code);
        out = head;
    }
    out += " -> ";
    if (error != 0) {
        out += "failed (";
        out += std::strerror(error);
        out += ')';
        if (!why.empty()) {
            out += ": ";
            out += why;
        }
    } else if (code == SLOT_GET_STATUS && after.size() > 9) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "status=0x%x", after[9]);
        out += buf;
    } else if (info && info->answered) {
        append_words(out, info->answered, after);
    } else {
        out += "ok";
    }
    return out;
}

} // namespace slotio::trace

namespace slotio::trace {

// Examples: "/dev/i2c-7" gives 7, "/dev/i2c-07" and "/dev/i2c-256" give -1. At most three digits
// are accepted before parsing, so n cannot overflow.
int i2c_adapter_of_path(std::string_view path)
{
    constexpr std::string_view prefix = "/dev/i2c-";
    if (!path.starts_with(prefix) || path.size() == prefix.size() ||
        path.size() > prefix.size() + 3)
        return -1;
    const std::string_view digits = path.substr(prefix.size());
    // A lone "0" is allowed; a longer number may not start with zero.
    if (digits.size() > 1 && digits[0] == '0')
        return -1;
    int n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n <= 255 ? n : -1;
}

std::string describe_i2c_open(int adapter, int flags, int error)
{
    return describe_device_open("/dev/i2c-" + std::to_string(adapter), flags, error);
}

std::string describe_i2c_close(int adapter) { return "close /dev/i2c-" + std::to_string(adapter); }

// `arg` is shown only for I2C_SLAVE, and `answer` only for a successful I2C_FUNCS.
std::string describe_i2c_ioctl(int adapter, unsigned long code, unsigned long arg,
                               unsigned long answer, int error)
{
    char line[96];
    const std::string head = "i2c-" + std::to_string(adapter);
    if (code == I2C_FUNCS)
        std::snprintf(line, sizeof line, "%s I2C_FUNCS", head.c_str());
    else if (code == I2C_SLAVE)
        std::snprintf(line, sizeof line, "%s I2C_SLAVE 0x%lx", head.c_str(), arg);
    else if (code == BLKFLSBUF)
        std::snprintf(line, sizeof line, "%s BLKFLSBUF", head.c_str());
    else
        std::snprintf(line, sizeof line, "%s request 0x%lx", head.c_str(), code);
    std::string out = line;
    if (error)
        return out + " -> failed (" + std::strerror(error) + ")";
    if (code == I2C_FUNCS) {
        std::snprintf(line, sizeof line, " -> 0x%lx", answer);
        return out + line;
    }
    return out + " -> ok";
}

// `names` is indexed by the Smbus value, so its order must follow the enum. The snprintf count is
// used as the string length. Only a successful read_byte shows `value`. `why` is appended whether
// or not the call failed.
std::string describe_smbus(int adapter, int slave, Smbus kind, unsigned command, unsigned data,
                           int value, int error, std::string_view why)
{
    char line[128];
    const char *names[] = {"SMBUS_READ_BYTE", "SMBUS_WRITE_BYTE", "SMBUS_WRITE_BYTE_DATA",
                           "SMBUS_WRITE_WORD_DATA"};
    const int n = std::snprintf(line, sizeof line, "i2c-%d 0x%02x %s", adapter, slave,
                                names[static_cast<int>(kind)]);
    std::string out(line, static_cast<size_t>(n));
    switch (kind) {
    case Smbus::read_byte: break;
    case Smbus::write_byte: std::snprintf(line, sizeof line, " byte=0x%02x", command); break;
    case Smbus::write_byte_data:
        std::snprintf(line, sizeof line, " command=0x%02x data=0x%02x", command, data);
        break;
    case Smbus::write_word_data:
        std::snprintf(line, sizeof line, " command=0x%02x word=0x%04x", command, data);
        break;
    }
    // For read_byte, `line` still holds the head text, which was already copied into out.
    if (kind != Smbus::read_byte)
        out += line;
    if (error) {
        out += std::string(" -> failed (") + std::strerror(error) + ")";
    } else if (kind == Smbus::read_byte) {
        std::snprintf(line, sizeof line, " -> 0x%02x", static_cast<unsigned>(value));
        out += line;
    } else {
        out += " -> ok";
    }
    if (!why.empty()) {
        out += ": ";
        out += why;
    }
    return out;
}

} // namespace slotio::trace

// spidev requests: the device file's settings and its messages.

namespace slotio::trace {

namespace {
std::string result_text(int error)
{
    return error ? std::string(" -> failed (") + std::strerror(error) + ")" : std::string(" -> ok");
}

// Up to the first 8 bytes, " ..." when there are more.
void append_bytes(std::string &out, const uint8_t *bytes, uint32_t len)
{
    constexpr uint32_t shown = 8;
    // Four bytes fit " %02x" for one byte plus the terminating NUL.
    char buf[4];
    for (uint32_t i = 0; i < len && i < shown; ++i) {
        std::snprintf(buf, sizeof buf, " %02x", bytes[i]);
        out += buf;
    }
    if (len > shown)
        out += " ...";
}
} // namespace

std::string describe_device_open(std::string_view path, int flags, int error)
{
    return "open " + std::string(path) + " " + open_flags_text(flags) + result_text(error);
}

// `size` may be null when only the name is wanted.
const char *spi_setting_name(unsigned long code, size_t *size)
{
    struct Setting {
        unsigned long code;
        const char *name;
        size_t size;
    };
    static constexpr Setting settings[] = {
        {SPI_IOC_WR_MODE, "SPI_IOC_WR_MODE", 1},
        {SPI_IOC_RD_MODE, "SPI_IOC_RD_MODE", 1},
        {SPI_IOC_WR_BITS_PER_WORD, "SPI_IOC_WR_BITS_PER_WORD", 1},
        {SPI_IOC_RD_BITS_PER_WORD, "SPI_IOC_RD_BITS_PER_WORD", 1},
        {SPI_IOC_WR_MAX_SPEED_HZ, "SPI_IOC_WR_MAX_SPEED_HZ", 4},
        {SPI_IOC_RD_MAX_SPEED_HZ, "SPI_IOC_RD_MAX_SPEED_HZ", 4},
    };
    for (const Setting &s : settings) {
        if (s.code == code) {
            if (size)
                *size = s.size;
            return s.name;
        }
    }
    return nullptr;
}

// The check covers the spidev magic, the message number and the write direction; the size field
// must be a whole number of transfers. With the 32-byte transfer struct, a size of 64 gives 2 and
// a size of 0 gives 0.
int spi_message_transfers(unsigned long code)
{
    if (_IOC_TYPE(code) != SPI_IOC_MAGIC || _IOC_NR(code) != _IOC_NR(SPI_IOC_MESSAGE(0)) ||
        _IOC_DIR(code) != _IOC_WRITE)
        return -1;
    const unsigned size = _IOC_SIZE(code);
    if (size % sizeof(spi_ioc_transfer) != 0)
        return -2;
    return static_cast<int>(size / sizeof(spi_ioc_transfer));
}

// For writes, the value is printed before the arrow: the mode in hex, other settings in decimal.
// For reads, the value answered is printed after the arrow, and only on success. Codes not in the
// table print as hex numbers.
std::string describe_spi_setting(std::string_view device, unsigned long code, uint32_t value,
                                 int error)
{
    const char *name = spi_setting_name(code);
    std::string out = std::string(device) + " ";
    char buf[48];
    if (!name) {
        std::snprintf(buf, sizeof buf, "request 0x%08lx", code);
        return out + buf + result_text(error);
    }
    out += name;
    const bool write = _IOC_DIR(code) == _IOC_WRITE;
    if (write) {
        std::snprintf(buf, sizeof buf, code == SPI_IOC_WR_MODE ? " 0x%x" : " %u", value);
        out += buf;
    }
    if (error || write)
        return out + result_text(error);
    std::snprintf(buf, sizeof buf, code == SPI_IOC_RD_MODE ? " -> 0x%x" : " -> %u", value);
    return out + buf;
}

// Each transfer shows its length, tx bytes, and rx bytes only on success. Delay, speed and
// chip-select change appear only when set, and word size only when it is not 8. On success the
// arrow is followed by `result`, for example the total byte count.
std::string describe_spi_message(std::string_view device, std::span<const SpiTransferView> xfers,
                                 int result, int error, std::string_view why)
{
    std::string out =
        std::string(device) + " SPI_IOC_MESSAGE(" + std::to_string(xfers.size()) + ")";
    for (const SpiTransferView &t : xfers) {
        out += " [" + std::to_string(t.len);
        if (t.tx) {
            out += " tx";
            append_bytes(out, t.tx, t.len);
        }
        if (t.rx) {
            out += " rx";
            if (!error)
                append_bytes(out, t.rx, t.len);
        }
        if (t.delay_usecs)
            out += " delay " + std::to_string(t.delay_usecs) + "us";
        if (t.speed_hz)
            out += " speed " + std::to_string(t.speed_hz);
        if (t.bits_per_word != 8)
            out += " bits " + std::to_string(t.bits_per_word);
        if (t.cs_change)
            out += " cs_change";
        out += "]";
    }
    if (!error)
        return out + " -> " + std::to_string(result);
    out += " -> failed (" + std::string(std::strerror(error)) + ")";
    if (!why.empty())
        out += ": " + std::string(why);
    return out;
}

} // namespace slotio::trace
