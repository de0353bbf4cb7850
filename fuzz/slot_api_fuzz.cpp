// The public calls of slotio.h with arbitrary arguments, in arbitrary order,
// against the in-process controller model: slot access, board and module
// identification, controller services (status, LEDs, watchdogs, timer) and
// the port back-end, digital I/O, the encoder, the motion module (commands
// and software interpolation) and the COM port calls on ports that are not
// open.
//
// Checks besides the sanitizers':
//  - while the program drives its motion modules through the motion calls
//    only (no raw FIFO bytes, no register writes of other calls into their
//    slots, no emergency stop into a possibly full FIFO, healthy modules),
//    no module rejects a frame, skips a byte (but the zero bytes a stop
//    writes ahead of its frame), loses one to a full FIFO or meets an
//    unknown command: the library's stream is clean;
//  - on such a clean stream, a software path run to its end leaves the
//    module exactly at its target.
//
// Input: a set-up (the module in each slot, the board, faults, the motion
// modules' timing), then calls: a byte picks the call, the bytes after it
// its arguments (see the readers below).
#include "process_state.h"
#include "sim/inproc/inproc.h"
#include "sim/kinds/motion/motion_module.h"
#include "sim/model/modules.h"
#include "slot/card_table.h"
#include "support/files.h"
#include "support/fuzz_input.h"
#include "support/seam_budget.h"

#include "slotio.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace slotio_test;

namespace {

// Bounds that keep one input fast: calls per input, slot requests and reads
// per input, passes of the interpolation engine per pump.
constexpr int max_calls = 300;
constexpr size_t request_budget = 300'000;
constexpr int max_passes = 300;

// ID bytes worth having often: empty, digital modules of each width and
// polarity, relay, encoder, motion, slot test fixture, an ID beyond the
// catalogue.
constexpr uint8_t interesting_ids[] = {0x00, 0x03, 0x0f, 0x1b, 0x09, 0x27, 0x2b,
                                       0x0d, 0x0e, 0x0e, 0x40, 0x10, 0x7f};

struct BoardChoice {
    const char *cpuinfo; // example file, or nullptr for a board nobody knows
    bool pci_device;
};
constexpr BoardChoice boards[] = {
    {"geode", false}, {"z520", false},  {"r3600", true},
    {"e38", false},   {"r3600", false}, {nullptr, false},
};

// One run of the program: the model, the simulator, and what the checks
// need to know.
struct Run {
    pacsim::Controller controller;
    std::unique_ptr<pacsim::InProcess> sim;
    std::array<pacsim::MotionModule *, 11> motion{}; // by slot
    bool clean = true; // the motion modules see only what the motion calls send
    int passes_left = max_passes * 4;

    bool motion_slot(long slot) const { return slot >= 0 && slot < 11 && motion[slot]; }
    // A call that writes registers on its own account touched a motion slot.
    void touches(long slot)
    {
        if (motion_slot(slot))
            clean = false;
    }

    // Lets virtual time pass until the module has nothing left to do;
    // false when it keeps working (a continuous move runs until stopped).
    bool settle(pacsim::MotionModule &m)
    {
        for (int i = 0; i < 20000; ++i) {
            const uint32_t status = m.read(1), axes = m.read(2);
            if (!(status & 0xa0) && !(axes & 0xc0) && m.fifo_level() == 0)
                return true;
            sim->clock.advance(1000);
        }
        return false;
    }

    // Runs the pending path to its end; false when the pump was cut off.
    bool pump()
    {
        for (int i = 0; i < max_passes && passes_left > 0; ++i, --passes_left)
            if (!I4053_INTP_STOP())
                return true;
        return false;
    }
};

// ---- Argument readers ----------------------------------------------------

// A slot number: mostly -1 to 11, sometimes any int.
int slot_arg(FuzzInput &in)
{
    const uint8_t b = in.u8();
    return b < 0xf0 ? b % 13 - 1 : in.i32();
}

// A card number: mostly 0 to 10, sometimes any byte (20 and above refused).
unsigned char card_arg(FuzzInput &in)
{
    const uint8_t b = in.u8();
    return b < 0xe0 ? static_cast<unsigned char>(b % 11) : in.u8();
}

// A bit or axis number: mostly small, sometimes any int.
int small_arg(FuzzInput &in, int below)
{
    const uint8_t b = in.u8();
    return b < 0xe0 ? b % below - (b & 0x10 ? 1 : 0) : in.i32();
}

// A coordinate: small, a few thousand, 16 bits or any 32-bit value.
long coord_arg(FuzzInput &in)
{
    const uint8_t b = in.u8();
    switch (b >> 6) {
    case 0: return (b & 63) - 32;
    case 1: return static_cast<long>(static_cast<int8_t>(in.u8())) * 97;
    case 2: return static_cast<int16_t>(in.u16());
    default: return in.i32();
    }
}

// A speed: mostly up to 2047 and beyond a little, sometimes any value.
unsigned speed_arg(FuzzInput &in)
{
    const uint8_t b = in.u8();
    return b < 0xe0 ? b * 10u : in.u32();
}

// A text of up to `max` bytes, NUL-terminated, in a buffer of its own size.
std::vector<char> text_arg(FuzzInput &in, size_t max)
{
    const std::string s = in.bytes(max);
    std::vector<char> out(s.begin(), s.end());
    out.push_back('\0');
    return out;
}

// ---- Calls -----------------------------------------------------------------

using Call = void (*)(Run &, FuzzInput &);

// A software path on a card, pumped to its end. On a clean stream with the
// card registered and its module at rest, an accepted path must leave the
// module exactly at its target.
void path(Run &run, FuzzInput &in, int shape)
{
    const unsigned char card = card_arg(in);
    const long x = coord_arg(in), y = coord_arg(in);
    const long r = shape == 3 ? coord_arg(in) : 0;
    const unsigned char dir = static_cast<unsigned char>(in.u8() % 3);
    const unsigned speed = speed_arg(in);
    const unsigned char cs = in.u8() & 1 ? in.u8() : 0;

    pacsim::MotionModule *m = run.motion_slot(card) ? run.motion[card] : nullptr;
    const bool checked = m && run.clean && slotio::card[card].registered && run.settle(*m);
    const pacsim::Point start = m ? m->position() : pacsim::Point{};
    const uint64_t accepted = m ? m->counters().accepted : 0;
    switch (shape) {
    case 1: I4053_INTP_LINE02(card, x, y, speed, cs); break;
    case 2: I4053_INTP_CIRCLE02(card, x, y, dir, speed, cs); break;
    default: I4053_INTP_ARC02(card, x, y, r, dir, speed, cs); break;
    }
    if (!run.pump() || !checked || !run.clean || !run.settle(*m) ||
        m->counters().accepted == accepted)
        return;
    const pacsim::Point end = m->position();
    const pacsim::Point want = shape == 2 ? start : pacsim::Point{start.x + x, start.y + y};
    if (end != want) {
        std::ostringstream s;
        s << "path " << shape << " (" << x << ", " << y << ", r " << r << ", dir " << int(dir)
          << ", speed " << speed << ", cs " << int(cs) << ") on card " << int(card) << " ended at ("
          << end.x << ", " << end.y << "), expected (" << want.x << ", " << want.y << ")";
        fuzz_fail(s.str());
    }
}

const Call calls[] = {
    // Slot devices and registers.
    [](Run &, FuzzInput &in) { Open_Slot(slot_arg(in)); },
    [](Run &, FuzzInput &in) { Close_Slot(slot_arg(in)); },
    [](Run &, FuzzInput &) { Open_SlotAll(); },
    [](Run &, FuzzInput &) { Close_SlotAll(); },
    [](Run &, FuzzInput &in) {
        const int slot = slot_arg(in);
        inb(slot, small_arg(in, 40));
    },
    [](Run &r, FuzzInput &in) {
        const int slot = slot_arg(in), reg = small_arg(in, 40);
        r.touches(slot);
        outb(slot, reg, in.u8());
    },
    [](Run &, FuzzInput &in) {
        const int slot = slot_arg(in);
        inw(slot, small_arg(in, 40));
    },
    [](Run &r, FuzzInput &in) {
        const int slot = slot_arg(in), reg = small_arg(in, 40);
        r.touches(slot);
        outw(slot, reg, in.u16());
    },
    [](Run &, FuzzInput &in) { ChangeToSlot(slot_arg(in)); },
    [](Run &, FuzzInput &in) {
        const int slot = slot_arg(in), signo = in.i32();
        setSignal(slot, signo, in.i32());
    },
    // Board and modules.
    [](Run &, FuzzInput &) { GetPlatform(); },
    [](Run &, FuzzInput &) { GetSlotCount(); },
    [](Run &, FuzzInput &) { GetSDKversion(); },
    [](Run &, FuzzInput &in) { GetModuleType(slot_arg(in)); },
    [](Run &, FuzzInput &in) { GetNameOfModule(slot_arg(in)); },
    [](Run &, FuzzInput &in) {
        const int slot = slot_arg(in);
        if (in.flag()) {
            GetExactlyNameOfModule(slot, nullptr);
            return;
        }
        std::vector<char> text(10, 'x'); // the least the call asks for
        GetExactlyNameOfModule(slot, text.data());
        if (std::find(text.begin(), text.end(), '\0') == text.end())
            fuzz_fail("GetExactlyNameOfModule left no terminated text in 10 bytes");
    },
    // Digital I/O: writes.
    [](Run &r, FuzzInput &in) {
        const int s = slot_arg(in);
        r.touches(s);
        switch (in.u8() % 5) {
        case 0: DO_8(s, in.u8()); break;
        case 1: DO_16(s, in.u32()); break;
        case 2: {
            const unsigned long high = in.u32(); // beyond the port's 32 bits
            DO_32(s, high << 32 | in.u32());
            break;
        }
        case 3: DIO_DO_8(s, in.u8()); break;
        default: DIO_DO_16(s, in.u32()); break;
        }
    },
    [](Run &r, FuzzInput &in) {
        const int s = slot_arg(in);
        r.touches(s);
        const int bit = small_arg(in, 34), state = in.u8() % 3;
        switch (in.u8() % 5) {
        case 0: DO_8_BW(s, bit, state); break;
        case 1: DO_16_BW(s, bit, state); break;
        case 2: DO_32_BW(s, bit, state); break;
        case 3: DIO_DO_8_BW(s, bit, state); break;
        default: DIO_DO_16_BW(s, bit, state); break;
        }
    },
    // Digital I/O: reads.
    [](Run &, FuzzInput &in) {
        const int s = slot_arg(in);
        switch (in.u8() % 11) {
        case 0: DO_8_RB(s); break;
        case 1: DO_16_RB(s); break;
        case 2: DO_32_RB(s); break;
        case 3: DIO_DO_8_RB(s); break;
        case 4: DIO_DO_16_RB(s); break;
        case 5: DI_8(s); break;
        case 6: DI_16(s); break;
        case 7: DI_32(s); break;
        case 8: DIO_DI_8(s); break;
        case 9: DIO_DI_16(s); break;
        default: ReadDI(s); break;
        }
    },
    [](Run &, FuzzInput &in) {
        const int s = slot_arg(in), bit = small_arg(in, 34);
        int got = 0;
        switch (in.u8() % 3) {
        case 0: got = DI_8_BW(s, bit); break;
        case 1: got = DI_16_BW(s, bit); break;
        default: got = DI_32_BW(s, bit); break;
        }
        if (got != 0 && got != 1)
            fuzz_fail("an input bit read " + std::to_string(got));
    },
    // Encoder.
    [](Run &r, FuzzInput &in) {
        const unsigned char c = card_arg(in);
        r.touches(c);
        const unsigned char axis = static_cast<unsigned char>(small_arg(in, 5));
        switch (in.u8() % 8) {
        case 0: I4052_REGISTRATION(c, in.i32()); break;
        case 1: {
            const unsigned char mode1 = in.u8(), mode2 = in.u8();
            I4052_INIT_CARD(c, mode1, mode2, in.u8());
            break;
        }
        case 2: I4052_GET_ENCODER(c, axis); break;
        case 3: I4052_RESET_ENCODER(c, axis); break;
        case 4: I4052_GET_INDEX(c); break;
        case 5: I4052_ENCODER32_ISR(c); break;
        case 6: I4052_RESET_ENCODER32(c, axis); break;
        default: I4052_GET_ENCODER32(c, axis); break;
        }
    },
    // Motion: raw FIFO bytes and frames.
    [](Run &r, FuzzInput &in) {
        const unsigned char c = card_arg(in);
        r.touches(c);
        if (in.flag()) {
            outportb_fifo(c, in.u8());
        } else {
            uint8_t p[9];
            for (uint8_t &b : p)
                b = in.u8();
            output_fifo(c, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]);
        }
    },
    // Motion: registration, set-up and commands.
    [](Run &, FuzzInput &in) {
        const unsigned char c = card_arg(in);
        I4053_REGISTRATION(c, in.i32());
    },
    [](Run &, FuzzInput &in) { I4053_reset_fifo(card_arg(in)); },
    [](Run &, FuzzInput &in) {
        const unsigned char c = card_arg(in), first = in.u8(), acc = in.u8();
        const unsigned low = speed_arg(in);
        I4053_SET_VAR(c, first, acc, low, speed_arg(in));
    },
    [](Run &, FuzzInput &in) {
        const unsigned char c = card_arg(in), a = in.u8(), b = in.u8();
        switch (in.u8() % 4) {
        case 0: I4053_SET_DEFDIR(c, a, b); break;
        case 1: I4053_SET_MODE(c, a, b); break;
        case 2: I4053_SET_SERVO_ON(c, a, b); break;
        default: I4053_SET_NC(c, a); break;
        }
    },
    [](Run &, FuzzInput &in) {
        const unsigned char c = card_arg(in), dir = in.u8() % 3;
        const auto axis = static_cast<unsigned char>(small_arg(in, 4));
        switch (in.u8() % 9) {
        case 0: I4053_LSP_ORG(c, dir, axis); break;
        case 1: I4053_HSP_ORG(c, dir, axis); break;
        case 2: I4053_HSD_ORG(c, dir, axis); break;
        case 3: I4053_LSP_PULSE_MOVE(c, axis, coord_arg(in)); break;
        case 4: {
            const long pulses = coord_arg(in);
            I4053_HSP_PULSE_MOVE(c, axis, pulses, speed_arg(in));
            break;
        }
        case 5: I4053_LSP_MOVE(c, dir, axis); break;
        case 6: I4053_HSP_MOVE(c, dir, axis); break;
        case 7: I4053_CSP_MOVE(c, dir, axis, speed_arg(in)); break;
        default: I4053_SLOW_DOWN(c, axis); break;
        }
    },
    [](Run &, FuzzInput &in) {
        const unsigned char c = card_arg(in);
        switch (in.u8() % 3) {
        case 0: I4053_SLOW_STOP(c, static_cast<unsigned char>(small_arg(in, 4))); break;
        case 1: {
            const auto dx = static_cast<int>(coord_arg(in));
            I4053_INTP_PULSE(c, dx, static_cast<int>(coord_arg(in)));
            break;
        }
        default: {
            const long x = coord_arg(in);
            I4053_INTP_LINE(c, x, coord_arg(in));
            break;
        }
        }
    },
    [](Run &r, FuzzInput &in) {
        const unsigned char c = card_arg(in);
        switch (in.u8() % 5) {
        case 0: I4053_STOP_X(c); break;
        case 1: I4053_STOP_Y(c); break;
        case 2: I4053_STOP_ALL(c); break;
        case 3: I4053_RESET_SYSTEM(c); break;
        default:
            r.touches(c); // into a FIFO that may be full
            I4053_EMG_STOP(c);
            break;
        }
    },
    [](Run &, FuzzInput &in) {
        const unsigned char c = card_arg(in);
        switch (in.u8() % 6) {
        case 0: I4053_LIMIT_X(c); break;
        case 1: I4053_LIMIT_Y(c); break;
        case 2: I4053_IS_X_STOP(c); break;
        case 3: I4053_IS_Y_STOP(c); break;
        case 4: I4053_WAIT_X(c); break;
        default: I4053_WAIT_Y(c); break;
        }
    },
    // Motion: software interpolation.
    [](Run &r, FuzzInput &in) { path(r, in, 1); },
    [](Run &r, FuzzInput &in) { path(r, in, 2); },
    [](Run &r, FuzzInput &in) { path(r, in, 3); },
    [](Run &, FuzzInput &in) {
        // A path set up and left pending, for the calls after it.
        const unsigned char c = card_arg(in);
        const long x = coord_arg(in), y = coord_arg(in), radius = coord_arg(in);
        const unsigned char shape = in.u8() % 3, dir = in.u8() % 3;
        const unsigned speed = speed_arg(in);
        const unsigned char cs = in.u8();
        switch (shape) {
        case 0: I4053_INTP_LINE02(c, x, y, speed, cs); break;
        case 1: I4053_INTP_CIRCLE02(c, x, y, dir, speed, cs); break;
        default: I4053_INTP_ARC02(c, x, y, radius, dir, speed, cs); break;
        }
    },
    [](Run &r, FuzzInput &in) {
        const int passes = 1 + in.u8() % 8;
        for (int i = 0; i < passes && r.passes_left > 0; ++i, --r.passes_left) {
            switch (in.u8() % 3) {
            case 0: I4053_INTP_STOP(); break;
            case 1: I4053_GET_CARD(card_arg(in)); break;
            default: intp_state_machine(); break;
            }
        }
    },
    [](Run &, FuzzInput &in) {
        const unsigned char c = card_arg(in);
        const long x = coord_arg(in), y = coord_arg(in), radius = coord_arg(in);
        const unsigned char part = in.u8() % 5, dir = in.u8() % 3;
        const unsigned speed = speed_arg(in);
        const unsigned char cs = in.u8();
        switch (part) {
        case 0: I4053_LINE_CORE(c, x, y, speed, cs); break;
        case 1: I4053_CIRCLE_CORE(c, x, y, dir, speed, cs); break;
        case 2: I4053_ARC_CORE(c, x, y, radius, dir, speed, cs); break;
        case 3: I4053_INTP_PROFILE(c); break;
        default: I4053_INTP_PROFILE_CSPD(speed); break;
        }
    },
    // Controller services and the R3600 boards' port back-end.
    [](Run &, FuzzInput &in) {
        const auto is = [](int got, std::initializer_list<int> allowed, const char *call) {
            if (std::find(allowed.begin(), allowed.end(), got) == allowed.end())
                fuzz_fail(std::string(call) + " returned " + std::to_string(got));
        };
        const int platform = GetPlatform();
        switch (in.u8() % 12) {
        case 0:
            GetTimeTicks_ms();
            GetTimeTicks();
            Getjiffies();
            break;
        case 1: is(BatteryStatus(in.i32()), {0, 0x20}, "BatteryStatus"); break;
        case 2: {
            const int got = GetRotaryID(slot_arg(in));
            if (platform >= 3 && platform <= 5 && (got < 0 || got > 15))
                fuzz_fail("GetRotaryID returned " + std::to_string(got));
            break;
        }
        case 3:
            GetBackPlaneID();
            GetDIPswitch();
            GetATOMRotaryID();
            getSystemStatus();
            break;
        case 4: SetLED(in.flag() ? in.u8() % 10 : in.u32()); break;
        case 5: {
            const auto led = static_cast<char>(small_arg(in, 4));
            SetLED_Single(led, static_cast<char>(in.u8()));
            break;
        }
        case 6: {
            const unsigned led = in.flag() ? in.u8() % 3 : in.u32();
            is(SetATOMLED(led, in.flag() ? in.u8() % 3 : in.u32()), {0, -1}, "SetATOMLED");
            break;
        }
        case 7: {
            const unsigned ms = in.flag() ? in.u16() * 100u : in.u32();
            is(EnableSysWDT(ms), {0, 20, 8, -1}, "EnableSysWDT");
            break;
        }
        case 8:
            ReloadSysWDT();
            if (in.flag())
                DisableSysWDT();
            break;
        case 9:
            EnableWDT(in.u32());
            WatchDogSWEven();
            ClearWDTSWEven(in.i32());
            if (in.flag())
                DisableWDT();
            break;
        case 10:
            EnableTimer(in.i32());
            if (in.flag())
                DisableTimer();
            break;
        default:
            switch (in.u8() % 7) {
            case 0:
                if (plat3_plat5_rotary() > 15)
                    fuzz_fail("plat3_plat5_rotary out of 0 to 15");
                break;
            case 1: (in.flag() ? plat3_led : plat5_led)(in.i32()); break;
            case 2: {
                const auto led = static_cast<char>(in.u8());
                (in.flag() ? plat3_led_single : plat5_led_single)(led, static_cast<char>(in.u8()));
                break;
            }
            case 3: plat3_wdt(in.flag() ? in.u16() * 10u : in.u32()); break;
            case 4: plat3_wdt_rlod(); break;
            case 5: plat3_wdt_dis(); break;
            default: is(plat3_battery(), {0, 0x20}, "plat3_battery"); break;
            }
            break;
        }
    },
    // Time passes.
    [](Run &r, FuzzInput &in) { r.sim->clock.advance(int64_t{in.u16()} * 100); },
    // COM ports, none of which is open (no device stands behind any).
    [](Run &, FuzzInput &in) {
        const auto port = static_cast<signed char>(in.u8());
        switch (in.u8() % 8) {
        case 0: {
            const unsigned rate = in.flag() ? 9600 : in.u32();
            const auto bits = static_cast<signed char>(in.u8()),
                       parity = static_cast<signed char>(in.u8());
            Open_Com(port, rate, bits, parity, static_cast<signed char>(in.u8()));
            break;
        }
        case 1: Close_Com(port); break;
        case 2: {
            std::vector<char> cmd = text_arg(in, 300);
            const char *command = in.flag() ? nullptr : cmd.data();
            Send_Cmd(port, command, in.u16());
            break;
        }
        case 3: {
            std::vector<char> reply(251);
            char *buffer = in.flag() ? nullptr : reply.data();
            const unsigned short timeout = in.u16();
            Receive_Cmd(port, buffer, timeout, in.u16());
            break;
        }
        case 4: {
            std::vector<char> cmd = text_arg(in, 300), reply(251);
            unsigned short elapsed = 0;
            const unsigned short timeout = in.u16();
            Send_Receive_Cmd(port, cmd.data(), reply.data(), timeout, in.u16(), &elapsed);
            break;
        }
        case 5: {
            std::vector<char> data = text_arg(in, 64);
            Send_Binary(port, data.data(), static_cast<int>(data.size()) - 1);
            break;
        }
        case 6: {
            const unsigned short size = in.u8();
            std::vector<char> buffer(size + 1u);
            Receive_Binary(port, buffer.data(), in.u16(), size, nullptr);
            break;
        }
        default: {
            std::vector<char> data = text_arg(in, 64), reply(in.u8());
            unsigned short elapsed = 0;
            Send_Receive(port, data.data(), static_cast<unsigned short>(data.size() - 1),
                         reply.data(), static_cast<unsigned short>(reply.size()), in.u16(),
                         &elapsed);
            break;
        }
        }
    },
};

// The model the input's first bytes describe.
void set_up(Run &run, FuzzInput &in)
{
    static const std::array<std::string, std::size(boards)> cpuinfo = [] {
        std::array<std::string, std::size(boards)> out;
        for (size_t i = 0; i < std::size(boards); ++i)
            out[i] = boards[i].cpuinfo ? read_file(std::string(SLOTIO_EXAMPLES_DIR) + "/cpuinfo/" +
                                                   boards[i].cpuinfo + ".txt")
                                       : "model name\t: Unknown board\n";
        return out;
    }();
    pacsim::Controller &c = run.controller;
    for (int slot = 1; slot <= 8; ++slot) {
        const uint8_t b = in.u8();
        const uint8_t id = b & 1 ? b >> 1 : interesting_ids[(b >> 1) % std::size(interesting_ids)];
        if (id != 0)
            c.install(slot, pacsim::make_module(id));
    }
    const size_t board = in.pick(std::size(boards));
    c.board.cpuinfo = cpuinfo[board];
    if (boards[board].pci_device)
        c.board.pci = {"01:00.0 0780: 17f3:e159 (rev 01)"};
    const uint8_t options = in.u8();
    c.board.series = options & 1 ? 5000 : 4000;
    c.board.rotary = options >> 5; // 0 to 7
    c.board.battery_low = options & 32;
    c.device(9).set(options & 2 ? 101 : 35, in.u8());
    if (options & 4) { // faults
        const uint16_t missing = in.u16(), failing = in.u16();
        for (int slot = 0; slot < 11; ++slot) {
            c.set_missing(slot, missing >> slot & 1);
            c.set_failing(slot, failing >> slot & 1);
        }
    }
    constexpr int64_t segment_times[] = {1000, 0, 20, 400, 5000};
    constexpr size_t fifo_depths[] = {512, 3 * 28, 28, 14, 65536};
    const uint8_t motion_options = in.u8();
    for (int slot = 1; slot <= 8; ++slot) {
        auto *m = dynamic_cast<pacsim::MotionModule *>(&c.device(slot));
        if (!m)
            continue;
        run.motion[slot] = m;
        m->set_segment_time_us(segment_times[motion_options % 5]);
        const size_t depth = fifo_depths[motion_options / 5 % 5];
        m->set_fifo_depth(depth);
        m->set_never_ready(motion_options == 0xff);
        m->set_path_limit(4096);
        // A FIFO smaller than a frame never takes one whole. (A missing or
        // failing slot keeps the stream clean: nothing reaches the module.)
        if (depth < pacsim::MotionEngine::frame_size || motion_options == 0xff)
            run.clean = false;
    }
    run.sim = std::make_unique<pacsim::InProcess>(c);
    run.sim->tracing = false;
    run.sim->request_time_us = 20;
    run.sim->commands_fail = options & 8;
    c.board.port_privilege = !(options & 16);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    slotio::reset_process_state();
    {
        FuzzInput in(data, size);
        Run run;
        set_up(run, in);
        {
            SeamBudget budget(request_budget);
            try {
                for (int n = 0; n < max_calls && !in.empty(); ++n)
                    calls[in.pick(std::size(calls))](run, in);
            } catch (const OutOfBudget &) {
                // A call still waiting on its module: the input ends here.
            }
        }
        if (run.clean) {
            for (int slot = 1; slot <= 8; ++slot) {
                const pacsim::MotionModule *m = run.motion[slot];
                if (!m)
                    continue;
                const pacsim::MotionCounters k = m->counters();
                // The zeros a stop writes after its FIFO reset are fill, not
                // stray bytes: a clean stream shows nothing at all.
                if (k.rejected || k.discarded || k.overflows)
                    fuzz_fail("motion module in slot " + std::to_string(slot) + ": " +
                              std::to_string(k.rejected) + " frames rejected, " +
                              std::to_string(k.discarded) + " bytes skipped, " +
                              std::to_string(k.overflows) + " lost to a full FIFO");
            }
        }
        slotio::reset_process_state();
    }
    return 0;
}
