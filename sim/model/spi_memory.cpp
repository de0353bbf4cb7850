/*
 * Simulates a spidev character device and the serial memory chip behind it. `setting` stores and
 * reads back the mode, word size and speed. `message` first runs `check`, which refuses what the
 * driver would. It then clocks every transfer byte by byte through `select`, `clock` and
 * `deselect`, which decode the SPI NOR commands against the status register and the BackedMemory.
 * Write enable, write disable, sleep, wake and status write take effect only in `deselect`, when
 * the chip select rises, so the message has to end before they count. Every refusal goes through
 * `note`, which prefixes the device name when a notes callback is set.
 */
#include "sim/model/spi_memory.h"

#include "sim/common/spidev_settings.h"
#include "sim/model/hex_text.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <linux/spi/spidev.h>

namespace pacsim {

namespace {
constexpr uint8_t wel = 0x02;  // write-enable latch
// Returned whenever the chip sends no data: the command and address bytes, written bytes, and
// ignored or unknown commands.
constexpr uint8_t idle = 0xFF; // nobody drives the data-out line

// A 24-bit address: "0x004010".
std::string address_text(uint32_t address)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%06x", address);
    return buf;
}

// Names the six setting requests for notes; any other code reads as "request".
const char *setting_name(unsigned long code)
{
    switch (code) {
    case SPI_IOC_WR_MODE: return "SPI_IOC_WR_MODE";
    case SPI_IOC_RD_MODE: return "SPI_IOC_RD_MODE";
    case SPI_IOC_WR_BITS_PER_WORD: return "SPI_IOC_WR_BITS_PER_WORD";
    case SPI_IOC_RD_BITS_PER_WORD: return "SPI_IOC_RD_BITS_PER_WORD";
    case SPI_IOC_WR_MAX_SPEED_HZ: return "SPI_IOC_WR_MAX_SPEED_HZ";
    case SPI_IOC_RD_MAX_SPEED_HZ: return "SPI_IOC_RD_MAX_SPEED_HZ";
    default: return "request";
    }
}
} // namespace

// A NOR chip starts with every byte 0xFF and an MRAM chip with every byte 0x00; bus 0, chip select
// 1 gives "/dev/spidev0.1".
SpiMemory::SpiMemory(int bus, int chip_select, Kind kind, uint32_t size, uint32_t bufsiz)
    : path_("/dev/spidev" + std::to_string(bus) + "." + std::to_string(chip_select)), kind_(kind),
      bufsiz_(bufsiz), memory_(size, kind == Kind::nor ? 0xFF : 0x00)
{
}

int SpiMemory::setting(unsigned long code, void *arg)
{
    if (spidev_setting_size(code) == 0)
        return ENOTTY;
    if (!arg)
        return EFAULT;
    // The scenario fault hits only the chosen request and comes before the value is read, so a
    // refused write request leaves the old setting in place.
    if (refused_request != 0 && code == refused_request) {
        ++refused_requests;
        note(std::string(setting_name(code)) + " refused (scenario fault)");
        return refuse_errno;
    }
    auto *byte = static_cast<uint8_t *>(arg);
    uint32_t speed = 0;
    switch (code) {
    case SPI_IOC_WR_MODE:
        // Only the CPHA and CPOL bits may be set: 0x03 is taken, 0x04 is refused with EINVAL.
        if (*byte & ~uint8_t{SPI_CPHA | SPI_CPOL}) {
            ++refused_requests;
            note("mode " + hex_text(*byte, 2) + " refused: the controller takes modes 0 to 3 only");
            return EINVAL;
        }
        mode_ = *byte;
        return 0;
    case SPI_IOC_RD_MODE: *byte = mode_; return 0;
    case SPI_IOC_WR_BITS_PER_WORD: {
        const uint8_t bits = *byte == 0 ? 8 : *byte;
        if (!supported_bits(bits)) {
            ++refused_requests;
            note(std::to_string(bits) + " bits per word refused: the controller takes 8, 16, 32");
            return EINVAL;
        }
        bits_ = bits;
        return 0;
    }
    case SPI_IOC_RD_BITS_PER_WORD: *byte = bits_; return 0;
    case SPI_IOC_WR_MAX_SPEED_HZ:
        // The speed is four bytes and is copied with memcpy, so `arg` need not be aligned for a
        // uint32_t.
        std::memcpy(&speed, arg, sizeof speed);
        if (speed == 0) {
            ++refused_requests;
            note("max speed 0 Hz refused");
            return EINVAL;
        }
        speed_hz_ = speed;
        return 0;
    // Any other request that passed the size check reads back the stored speed as four bytes.
    default: std::memcpy(arg, &speed_hz_, sizeof speed_hz_); return 0;
    }
}

void SpiMemory::buffer_bytes(std::span<const spi_ioc_transfer> transfers, size_t &tx, size_t &rx)
{
    // Unlike `check`, the lengths are summed unrounded, because the tx and rx spans hold the bytes
    // back to back: transfers of 4 and 16384 bytes give 16388.
    tx = rx = 0;
    for (const spi_ioc_transfer &t : transfers) {
        if (t.tx_buf)
            tx += t.len;
        if (t.rx_buf)
            rx += t.len;
    }
}

int SpiMemory::check(std::span<const spi_ioc_transfer> transfers)
{
    uint64_t total = 0, tx = 0, rx = 0;
    std::string why;
    int err = 0;
    for (const spi_ioc_transfer &t : transfers) {
        // The driver lays each transfer out in its bounce buffers on an
        // 8-byte boundary.
        const uint64_t aligned = (uint64_t{t.len} + 7) & ~uint64_t{7};
        // `total` counts real lengths against INT_MAX, while `tx` and `rx` count rounded ones
        // against bufsiz: 4 + 16384 transmit bytes count as 8 + 16384 = 16392.
        total += t.len;
        if (t.rx_buf)
            rx += aligned;
        if (t.tx_buf)
            tx += aligned;
        const uint8_t bits = t.bits_per_word ? t.bits_per_word : bits_;
        // The tests run in this order and the first failing transfer stops the loop, so the note
        // gives one reason. supported_bits comes before the modulo, so bits / 8 is never 0. At 16
        // bits, a 3-byte transfer leaves 3 % 2 = 1 and is refused.
        if (total > INT_MAX) {
            err = EMSGSIZE, why = "longer than INT_MAX bytes";
        } else if (rx > bufsiz_ || tx > bufsiz_) {
            err = EMSGSIZE;
            why = std::string(rx > bufsiz_ ? "receive" : "transmit") + " bytes above bufsiz " +
                  std::to_string(bufsiz_);
        } else if (!supported_bits(bits) || t.len % (bits / 8) != 0) {
            err = EINVAL, why = std::to_string(bits) + " bits per word do not fit the transfer";
        } else if (t.tx_nbits > 1 || t.rx_nbits > 1) {
            err = EINVAL, why = "dual and quad transfers are not supported";
        }
        if (err)
            break;
    }
    if (err) {
        ++refused_requests;
        note("message refused: " + why);
    }
    return err;
}

int SpiMemory::message(std::span<const spi_ioc_transfer> transfers, std::span<const uint8_t> tx,
                       std::span<uint8_t> rx)
{
    // A refused message never reaches the chip: no chip select is seen and the chip's state is
    // untouched.
    if (const int err = check(transfers); err != 0)
        return -err;
    size_t tx_bytes = 0, rx_bytes = 0;
    buffer_bytes(transfers, tx_bytes, rx_bytes);
    if (tx.size() < tx_bytes || rx.size() < rx_bytes)
        return -EFAULT;
    size_t ti = 0, ri = 0;
    int total = 0;
    // One chip select covers the whole message unless a transfer sets cs_change. A transfer
    // without a transmit buffer clocks out zeros, and the chip's answer is kept only where there
    // is a receive buffer.
    select();
    for (size_t k = 0; k < transfers.size(); ++k) {
        const spi_ioc_transfer &t = transfers[k];
        for (uint32_t i = 0; i < t.len; ++i) {
            const uint8_t out = clock(t.tx_buf ? tx[ti++] : 0);
            if (t.rx_buf)
                rx[ri++] = out;
        }
        total += static_cast<int>(t.len);
        // A chip-select change between transfers ends the command.
        if (t.cs_change && k + 1 < transfers.size()) {
            deselect();
            select();
        }
    }
    // This final rise completes the command in progress; a lone 0x06 sets the write-enable latch
    // only here.
    deselect();
    return total;
}

bool SpiMemory::protected_address(uint32_t address) const
{
    const uint32_t size = static_cast<uint32_t>(memory_.size());
    // BP1:BP0 sit in status bits 3 and 2. For a 65536-byte chip, 01 protects from 49152 (0xC000)
    // up and 10 from 32768 (0x8000) up.
    switch ((status_ >> 2) & 3) {
    case 1: return address >= size - size / 4;
    case 2: return address >= size / 2;
    case 3: return true;
    default: return false;
    }
}

void SpiMemory::select()
{
    // Each chip select starts a new command; status, sleep and last_write carry over from the one
    // before.
    position_ = 0;
    address_ = 0;
    ignored_ = false;
    may_write_ = true;
    written_ = 0;
}

uint8_t SpiMemory::clock(uint8_t in)
{
    const size_t pos = position_++;
    // The address wraps by masking: with 65536 bytes the mask is 0xFFFF, so 0x012345 reaches
    // 0x2345.
    const uint32_t mask = static_cast<uint32_t>(memory_.size()) - 1;
    if (pos == 0) {
        opcode_ = in;
        // While asleep, only 0xAB gets through. While awake, any opcode outside the eight known
        // ones marks the rest of the command ignored.
        if (asleep_ && in != 0xAB) {
            ignored_ = true;
            ++ignored_commands;
            note("command " + hex_text(in, 2) + " ignored: asleep (0xab wakes the chip)");
        } else if (in != 0x01 && in != 0x02 && in != 0x03 && in != 0x04 && in != 0x05 &&
                   in != 0x06 && in != 0xAB && in != 0xB9) {
            ignored_ = true;
            ++unknown_commands;
            note("command " + hex_text(in, 2) + " ignored: unknown");
        }
        return idle;
    }
    if (ignored_)
        return idle;
    switch (opcode_) {
    case 0x05: return status_;
    case 0x01:
        // Only the first byte after 0x01 is kept; deselect applies it once the latch has been
        // checked.
        if (pos == 1)
            value_ = in;
        return idle;
    case 0x03:
        // Bytes 1 to 3 shift in the address high byte first: 00 40 10 gives 0x004010. Data starts
        // at byte 4 and the address advances by one per byte.
        if (pos <= 3) {
            address_ = address_ << 8 | in;
            return idle;
        }
        return memory_.get(address_++ & mask);
    case 0x02:
        if (pos <= 3) {
            address_ = address_ << 8 | in;
            // The latch is checked once the address is complete, so the refusal note can name the
            // address; an MRAM write skips the check.
            if (pos == 3 && kind_ == Kind::nor && !(status_ & wel)) {
                may_write_ = false;
                ++refused_writes;
                note("write at " + address_text(address_ & mask) +
                     " refused: write-enable latch clear");
            } else if (pos == 3) {
                last_write.address = address_ & mask;
                last_write.count = 0;
                last_write.head.clear();
            }
            return idle;
        }
        // A NOR byte can only lose bits: 0xF0 stored with 0x3C sent becomes 0x30. A protected byte
        // is skipped but still counted in last_write, which lets deselect report the shortfall.
        if (may_write_) {
            const uint32_t a = address_ & mask;
            if (!protected_address(a)) {
                const uint8_t v = kind_ == Kind::nor ? memory_.get(a) & in : in;
                memory_.set(a, v);
                ++written_;
            }
            ++last_write.count;
            if (last_write.head.size() < head_bytes)
                last_write.head.push_back(in);
        }
        ++address_;
        return idle;
    default: return idle;
    }
}

void SpiMemory::deselect()
{
    // An ignored command, or a chip select with no bytes, changes nothing.
    if (ignored_ || position_ == 0)
        return;
    switch (opcode_) {
    case 0x06: status_ |= wel; break;
    case 0x04: status_ &= static_cast<uint8_t>(~wel); break;
    case 0xB9: asleep_ = true; break;
    case 0xAB: asleep_ = false; break;
    case 0x01:
        // A status write needs its value byte and the latch on both kinds. Only bits 2, 3 and 7
        // change; a NOR chip then clears the latch and an MRAM chip keeps it.
        if (position_ < 2)
            break;
        if (!(status_ & wel)) {
            ++refused_writes;
            note("status write refused: write-enable latch clear");
            break;
        }
        status_ = static_cast<uint8_t>((status_ & ~writable_status) | (value_ & writable_status));
        if (kind_ == Kind::nor)
            status_ &= static_cast<uint8_t>(~wel);
        break;
    case 0x02:
        // A write cut off inside its address, or refused for the latch, ends here. Otherwise the
        // bytes counted but not written are the protected ones, and a NOR chip clears the latch.
        if (position_ < 4 || !may_write_)
            break;
        if (written_ < last_write.count)
            note(std::to_string(last_write.count - written_) +
                 " bytes not written: block protected");
        if (kind_ == Kind::nor)
            status_ &= static_cast<uint8_t>(~wel);
        break;
    default: break;
    }
}

} // namespace pacsim
