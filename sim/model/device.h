// A slot device of the simulated controller: a window of registers.
//
// Every slot decodes eleven address lines: its window is 2048 byte-wide
// registers, 0 to 0x7FF (the slot bus test reaches 0x555 and 0x2AA). The
// slot driver refuses a register request outside the window, so what a
// program writes never takes more than the window.
#pragma once

#include "sim/model/clock.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <string>

namespace pacsim {

// Positions of the request record's words in a request's word span.
inline constexpr size_t word_signo = 0, word_value = 1, word_aux = 2, word_spare = 3, word_hi = 4,
                        word_lo = 5, word_reg = 6, word_wdt_sel = 7;

class Device {
  public:
    static constexpr uint32_t window = 2048; // registers 0 to 2047

    // Whether an access of `width` bytes at `reg` lies inside the window.
    static bool in_window(uint32_t reg, uint32_t width = 1)
    {
        return reg < window && width <= window - reg;
    }

    virtual ~Device() = default;

    // The controller's clock; set when the device is installed in a slot.
    void set_clock(const Clock &clock) { clock_ = &clock; }
    const Clock &clock() const { return *clock_; }

    // Where the device reports what a trace should show (a rejected command
    // frame, a byte lost to a full FIFO); set when the device is installed.
    void set_notes(std::function<void(const std::string &)> notes) { notes_ = std::move(notes); }

    // Register access as the slot driver performs it.
    virtual uint32_t read(uint32_t reg) const;
    virtual void write(uint32_t reg, uint32_t value);
    virtual uint32_t read16(uint32_t reg) const { return read(reg) & 0xffff; }
    virtual void write16(uint32_t reg, uint32_t value) { set(reg, value & 0xffff); }

    // Why a value set into `reg` would not show because the device works the
    // register out itself ("register 1 is the module's FIFO status"), or ""
    // when the register keeps what is set.
    virtual std::string computed_register(uint32_t reg) const
    {
        (void)reg;
        return "";
    }

    // Requests other than register access, slot selection and signal
    // registration. Returns 0, or -1 for a request this device does not know.
    virtual int other_request(uint32_t code, std::span<uint32_t> words);

    // Fault: every request on this register fails (reads, writes, read-back).
    void fail_register(uint32_t reg, bool fail = true)
    {
        if (fail)
            failing_regs_.insert(reg);
        else
            failing_regs_.erase(reg);
    }
    bool register_fails(uint32_t reg) const { return failing_regs_.count(reg) != 0; }

    // Sets a register as the hardware would show it (scenario, tests); a
    // register outside the window is not there and keeps nothing.
    void set(uint32_t reg, uint32_t value)
    {
        if (in_window(reg))
            regs_[reg] = value;
    }
    uint32_t get(uint32_t reg) const { return read(reg); }

  protected:
    void note(const std::string &text) const
    {
        if (notes_)
            notes_(text);
    }

    static const RealClock real_clock;
    const Clock *clock_ = &real_clock;
    std::array<uint32_t, window> regs_{};
    std::set<uint32_t> failing_regs_;
    std::function<void(const std::string &)> notes_;
};

} // namespace pacsim
