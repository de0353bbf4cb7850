// Names of the slot-driver requests, the words each one fills and answers,
// and the access to the device each one needs, for readable traces (pacsim's,
// the in-process model's and the trace flavour's) and for the simulated
// driver's check of the descriptor a request comes through.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace slotio::trace {

// Bits for the eight words of a request record, in record order.
enum Word : uint8_t {
    w_signo = 1 << 0,
    w_value = 1 << 1,
    w_aux = 1 << 2,
    w_spare = 1 << 3,
    w_hi = 1 << 4,
    w_lo = 1 << 5,
    w_reg = 1 << 6,
    w_wdt_sel = 1 << 7,
};

// What a request needs of the descriptor it comes through: read access to
// look at the device, write access to change it. Registering for a slot's
// interrupt changes nothing on the device and needs neither.
enum Access : uint8_t {
    needs_read = 1 << 0,
    needs_write = 1 << 1,
};

struct RequestInfo {
    uint32_t code;
    const char *name;
    uint8_t filled;
    uint8_t answered;
    uint8_t access;
};

// The entry for a code, or nullptr for a code the driver does not know.
const RequestInfo *request_info(uint32_t code);

// The flags of an open call as a trace shows them: "O_RDWR|O_NONBLOCK".
std::string open_flags_text(int flags);

// Why a descriptor opened with `open_flags` cannot carry the request
// ("opened O_RDONLY, no write access"), or "" when it can. The driver fails
// such a request with EBADF before it reaches the device.
std::string access_refusal(uint32_t code, int open_flags);

// The trace line of an open: "open /dev/slot9 O_RDWR -> ok", or
// "-> failed (No such file or directory)" for an `error` other than 0.
std::string describe_open(int slot, int flags, int error);

// The trace line of a close: "close /dev/slot9".
std::string describe_close(int slot);

// The trace line of raising the I/O privilege level: "iopl 3 -> ok", or
// "-> failed (Operation not permitted)" for an `error` other than 0.
std::string describe_iopl(int level, int error);

// The trace line of one x86 port access: "port 0xb8 <- 0x83" for a write,
// "port 0x7c -> 0xf3" for a read.
std::string describe_port(unsigned port, unsigned value, bool write);

// Why a port access without I/O privilege does not reach the port.
inline constexpr const char *no_io_privilege =
    "no I/O privilege (iopl 3 first): the process would be killed by SIGSEGV";

// One readable line: "slot 9 SLOT_READ_REG reg=35 -> value=0x7".
// `before` is the record as sent, `after` as answered (8 words each; for
// SLOT_GET_STATUS `after` may hold the whole status record). `error` is 0
// or the errno value of a failed request; `why` says why it failed, if the
// error alone does not ("-> failed (Bad file descriptor): why").
std::string describe_request(int slot, uint32_t code, std::span<const uint32_t> before,
                             std::span<const uint32_t> after, int error, std::string_view why = {});

} // namespace slotio::trace

namespace slotio::trace {

// The four SMBus transfers of libi2c the library makes.
enum class Smbus { read_byte, write_byte, write_byte_data, write_word_data };

// i2c-dev adapter lines. Open and close: "open /dev/i2c-0 O_RDWR -> ok",
// "close /dev/i2c-0".
// The adapter number of an I2C adapter's device path "/dev/i2c-N" (N 0 to
// 255, no leading zero), else -1.
int i2c_adapter_of_path(std::string_view path);

std::string describe_i2c_open(int adapter, int flags, int error);
std::string describe_i2c_close(int adapter);

// One request on an adapter: "i2c-0 I2C_FUNCS -> 0xf0001" (the functions
// answered), "i2c-0 I2C_SLAVE 0x50 -> ok" (`arg` the address),
// "i2c-0 BLKFLSBUF -> failed (Inappropriate ioctl for device)".
std::string describe_i2c_ioctl(int adapter, unsigned long code, unsigned long arg,
                               unsigned long answer, int error);

// One SMBus transfer to the selected slave:
// "i2c-0 0x50 SMBUS_WRITE_WORD_DATA command=0x12 word=0xab34 -> ok",
// "i2c-0 0x50 SMBUS_READ_BYTE -> 0xab", or "-> failed (...): why".
std::string describe_smbus(int adapter, int slave, Smbus kind, unsigned command, unsigned data,
                           int value, int error, std::string_view why = {});
// The trace line of opening a device file other than a slot:
// "open /dev/spidev0.0 O_RDWR -> ok".
std::string describe_device_open(std::string_view path, int flags, int error);

// The name of a spidev setting request ("SPI_IOC_WR_MODE"), or nullptr; its
// value's size in bytes (1 or 4) through `size`.
const char *spi_setting_name(unsigned long code, size_t *size = nullptr);
// The number of transfers of an SPI_IOC_MESSAGE(n) code, or -1 for another
// code (-2: a message code whose size is no whole number of transfers).
int spi_message_transfers(unsigned long code);

// The trace line of a spidev setting request: "spidev0.0 SPI_IOC_WR_MODE 0x0
// -> ok", "spidev0.0 SPI_IOC_RD_MAX_SPEED_HZ -> 1000000", or "-> failed
// (Invalid argument)" for an `error` other than 0.
std::string describe_spi_setting(std::string_view device, unsigned long code, uint32_t value,
                                 int error);

// One transfer of a message as a trace shows it; `tx` and `rx` point at the
// bytes it carried (nullptr: the transfer had no such buffer; `rx` is only
// looked at when the message succeeded).
struct SpiTransferView {
    uint32_t len;
    const uint8_t *tx;
    const uint8_t *rx;
    uint16_t delay_usecs;
    uint32_t speed_hz;
    uint8_t bits_per_word;
    uint8_t cs_change;
};

// The trace line of an SPI_IOC_MESSAGE: "spidev0.0 SPI_IOC_MESSAGE(2)
// [4 tx 03 00 00 10] [3616 rx 00 01 02 03 04 05 06 07 ...] -> 3620", each
// transfer in brackets with its first 8 bytes, or "-> failed (Message too
// long): why" for an `error` other than 0.
std::string describe_spi_message(std::string_view device, std::span<const SpiTransferView> xfers,
                                 int result, int error, std::string_view why = {});

} // namespace slotio::trace
