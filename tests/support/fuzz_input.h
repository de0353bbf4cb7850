// Decodes a fuzz target's input bytes into choices and arguments. Reading
// past the end yields zeros, so every input decodes to something.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace slotio_test {

class FuzzInput {
  public:
    FuzzInput(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return at_ >= size_; }
    size_t left() const { return empty() ? 0 : size_ - at_; }

    uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
    // Little-endian. (Arguments of one call are read into variables first:
    // the order in which a call's arguments are evaluated is the compiler's.)
    uint16_t u16()
    {
        const uint16_t lo = u8();
        return static_cast<uint16_t>(lo | u8() << 8);
    }
    uint32_t u32()
    {
        const uint32_t lo = u16();
        return lo | static_cast<uint32_t>(u16()) << 16;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    bool flag() { return u8() & 1; }
    // A choice among n (n > 0).
    size_t pick(size_t n) { return u8() % n; }

    // A signed value that is small most of the time and any 32-bit value
    // otherwise: a byte with its top bit clear is itself, minus 64; with the
    // top bit set, the next four bytes are the value.
    long small_or_any()
    {
        const uint8_t b = u8();
        return (b & 0x80) ? static_cast<long>(i32()) : static_cast<long>(b) - 64;
    }

    // A byte string of up to `max` bytes: a length byte scaled to `max`, then
    // the bytes (fewer when the input ends).
    std::string bytes(size_t max)
    {
        size_t n = u8();
        if (max > 255)
            n = n * max / 255;
        else if (n > max)
            n %= max + 1;
        n = n < left() ? n : left();
        std::string out(reinterpret_cast<const char *>(data_ + at_), n);
        at_ += n;
        return out;
    }

    // Everything not read yet.
    std::string_view rest()
    {
        const std::string_view out =
            empty() ? std::string_view()
                    : std::string_view(reinterpret_cast<const char *>(data_ + at_), size_ - at_);
        at_ = size_;
        return out;
    }

  private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

// Stops the target with a message naming what broke; the fuzzer and the
// replay both report an abort as a failure.
[[noreturn]] inline void fuzz_fail(const std::string &what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::abort();
}

} // namespace slotio_test
