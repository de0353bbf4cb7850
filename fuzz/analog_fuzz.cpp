// The analog input module's calls with arbitrary arguments, in arbitrary
// order, against the in-process model: the EEPROM lines and frames, the
// EEPROM operations, selection, conversions, block acquisition, the LEDs and
// the calibration arithmetic with tables the input fills.
//
// Checks besides the sanitizers':
//  - on a healthy module whose EEPROM is idle and was left between
//    instructions (no line or frame call on the slot since the last whole
//    operation), a read gives the chip's word (the chip holds it bit-reversed
//    at the bit-reversed address), a write or erase leaves the word the model
//    expects when writing is enabled and leaves it alone when not;
//  - on a healthy module that finishes a conversion within the library's
//    polls, every conversion, single or in a block, gives the count of the
//    model's input at the model's selection, and its calibrated forms the
//    calibration of that count;
//  - the calibration of any raw value is floor(raw x gain / 8192) + offset,
//    held to 16 bits, and its engineering value that count times the gain
//    code's full scale over 32768.
//
// Input: a set-up (module, health and timing of each slot, the inputs), then
// calls: a byte picks the call, the bytes after it its arguments.
#include "analog/analog_state.h"
#include "process_state.h"
#include "sim/inproc/inproc.h"
#include "sim/kinds/analog/analog_module.h"
#include "slot/request.h"
#include "support/fuzz_input.h"
#include "support/seam_budget.h"

#include "slotio.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace slotio_test;

namespace {

constexpr int max_calls = 200;
constexpr size_t request_budget = 400'000;

constexpr double full_scale[5] = {10.0, 5.0, 2.5, 1.25, 20.0};

struct Run {
    pacsim::Controller controller;
    std::unique_ptr<pacsim::InProcess> sim;
    std::array<pacsim::AnalogModule *, 9> analog{}; // by slot
    std::array<bool, 9> failing{};
    std::array<bool, 9> mid_instruction{}; // a line or frame call left the EEPROM unknown
    std::array<bool, 9> converts{};        // conversions end within the library's polls

    pacsim::AnalogModule *module(int slot) const
    {
        return slot >= 1 && slot <= 8 ? analog[static_cast<size_t>(slot)] : nullptr;
    }
    // A module the library reaches: present, not failing, its slot open.
    pacsim::AnalogModule *healthy(int slot) const
    {
        pacsim::AnalogModule *m = module(slot);
        return m && !failing[static_cast<size_t>(slot)] &&
                       slotio::slot_fd[static_cast<size_t>(slot)] != slotio::not_open
                   ? m
                   : nullptr;
    }
    // The module's EEPROM takes a whole instruction as the library frames it.
    pacsim::AnalogModule *eeprom_ready(int slot) const
    {
        pacsim::AnalogModule *m = healthy(slot);
        return m && !mid_instruction[static_cast<size_t>(slot)] && !m->eeprom().programming()
                   ? m
                   : nullptr;
    }
    pacsim::AnalogModule *converting(int slot) const
    {
        pacsim::AnalogModule *m = healthy(slot);
        return m && converts[static_cast<size_t>(slot)] ? m : nullptr;
    }
};

uint32_t reversed(uint32_t v, int bits)
{
    uint32_t out = 0;
    for (int i = 0; i < bits; ++i)
        out |= ((v >> i) & 1u) << (bits - 1 - i);
    return out;
}

// The count the model gives for its present selection.
int32_t expected_count(const pacsim::AnalogModule &m, double gain_error, int32_t offset_error)
{
    return pacsim::AnalogModule::count_of(m.input(m.channel()), m.gain(), gain_error, offset_error);
}

int64_t calibrated(int64_t raw, int64_t gain, int64_t offset)
{
    const int64_t product = raw * gain;
    // Rounded toward minus infinity.
    const int64_t scaled = product >= 0 ? product / 8192 : -((-product + 8191) / 8192);
    return std::clamp<int64_t>(scaled + offset, INT16_MIN, INT16_MAX);
}

void expect(bool ok, const std::string &what)
{
    if (!ok)
        fuzz_fail(what);
}

// A slot: mostly 0 to 9, sometimes any int.
int slot_arg(FuzzInput &in)
{
    const uint8_t b = in.u8();
    return b < 0xf0 ? b % 11 - 1 : in.i32();
}
// A gain code: mostly -1 to 5, sometimes any int.
int gain_arg(FuzzInput &in)
{
    const uint8_t b = in.u8();
    return b < 0xf0 ? b % 7 - 1 : in.i32();
}
// A raw or calibrated value: 14-bit mostly, sometimes any int.
int raw_arg(FuzzInput &in)
{
    const uint8_t b = in.u8();
    return b < 0xc0 ? static_cast<int16_t>(in.u16()) >> 2 : in.i32();
}
// A block length: mostly short, sometimes up to beyond the library's limit.
unsigned count_arg(FuzzInput &in)
{
    const uint8_t b = in.u8();
    if (b < 0xf8)
        return b % 24;
    return b == 0xff ? in.u32() % 40000 : 32786 + (b & 3) - 2;
}

struct Params {
    double gain_error = 1.0;
    int32_t offset_error = 0;
};
std::array<Params, 9> params;

void check_conversion(const Run &r, int slot, int got, const char *call)
{
    const pacsim::AnalogModule *m = r.converting(slot);
    if (!m)
        return;
    const Params &p = params[static_cast<size_t>(slot)];
    const int32_t want = expected_count(*m, p.gain_error, p.offset_error);
    expect(got == want, std::string(call) + " on slot " + std::to_string(slot) + " gave " +
                            std::to_string(got) + ", the model converted " + std::to_string(want));
}

// Block acquisition into a buffer of exactly the samples the call may store.
void block(Run &r, FuzzInput &in, int form)
{
    const int slot = slot_arg(in), channel = in.u8() % 20, gain = gain_arg(in);
    const unsigned count = count_arg(in);
    const bool no_buffer = in.u8() == 0xff;
    std::vector<int> buffer(std::min(count, 32786u) + (no_buffer ? 1 : 0), INT32_MIN);
    int *b = no_buffer ? nullptr : buffer.data();
    int result = 0;
    switch (form) {
    case 0: result = I4031_AD_POLLING(slot, channel, gain, count, b); break;
    case 1: result = I4031HW_AD_POLLING(slot, channel, gain, count, b); break;
    default: result = I4031_AD_POLLING_Cal(slot, channel, gain, count, b); break;
    }
    expect(result == 0, "a block acquisition returned " + std::to_string(result));
    const bool accepted = slot >= 1 && slot <= 8 && gain >= 0 && gain <= 4;
    if (!accepted || no_buffer) {
        for (int v : buffer)
            expect(v == INT32_MIN, "a refused block acquisition stored a sample");
        return;
    }
    const pacsim::AnalogModule *m = r.converting(slot);
    if (!m)
        return;
    const Params &p = params[static_cast<size_t>(slot)];
    int64_t want = expected_count(*m, p.gain_error, p.offset_error);
    if (form == 2)
        want = calibrated(want, Gain4031H[slot][gain], Offset4031H[slot][gain]);
    for (size_t i = 0; i < buffer.size(); ++i)
        expect(buffer[i] == want, "block sample " + std::to_string(i) + " on slot " +
                                      std::to_string(slot) + " is " + std::to_string(buffer[i]) +
                                      ", expected " + std::to_string(want));
}

using Call = void (*)(Run &, FuzzInput &);

const Call calls[] = {
    [](Run &, FuzzInput &in) { Open_Slot(slot_arg(in)); },
    [](Run &, FuzzInput &in) { Close_Slot(slot_arg(in)); },
    [](Run &, FuzzInput &) { Open_SlotAll(); },
    // The EEPROM's lines and frames: the chip may be left mid-instruction.
    [](Run &r, FuzzInput &in) {
        const int slot = slot_arg(in), reg = in.u8() % 5;
        if (slot >= 1 && slot <= 8)
            r.mid_instruction[static_cast<size_t>(slot)] = true;
        switch (in.u8() % 13) {
        case 0: ClrCS(slot, reg); break;
        case 1: SetCS(slot, reg); break;
        case 2: ClrSK(slot, reg); break;
        case 3: SetSK(slot, reg); break;
        case 4: ClrDI(slot, reg); break;
        case 5: SetDI(slot, reg); break;
        case 6: SetClock(slot, reg); break;
        case 7: {
            const int got = GetDO(slot, reg);
            expect(got == 0 || got == 0x40, "GetDO returned " + std::to_string(got));
            break;
        }
        case 8: I4031_OPcode(slot); break;
        case 9: I4031_WrData8(slot); break;
        case 10: I4031_WrData16(slot, in.i32()); break;
        case 11: {
            const int got = I4031_Read2Byte(slot);
            expect(got >= 0 && got <= 0xffff, "I4031_Read2Byte returned " + std::to_string(got));
            break;
        }
        default: {
            const int got = I4031_ReadEnd(slot);
            expect(got == 0 || got == 1, "I4031_ReadEnd returned " + std::to_string(got));
            break;
        }
        }
    },
    // Whole EEPROM operations.
    [](Run &r, FuzzInput &in) {
        const int slot = slot_arg(in);
        const int address = in.u8() < 0xf0 ? in.u8() % 70 : in.i32();
        const int data = in.flag() ? in.u16() : in.i32();
        const int op = in.u8() % 5;
        pacsim::AnalogModule *m = r.eeprom_ready(slot);
        const int at = static_cast<int>(reversed(static_cast<uint32_t>(address) & 63u, 6));
        const uint16_t before = m ? m->eeprom().word(at) : 0;
        const bool enabled = m && m->eeprom().write_enabled();
        int got = 0;
        switch (op) {
        case 0: got = I4031_EE_Read(slot, address); break;
        case 1: got = I4031_EE_Write(slot, address, data); break;
        case 2: got = I4031_EE_Erease(slot, in.i32(), address); break;
        case 3: I4031_EE_WriteEnable(slot); break;
        default: I4031_EE_WriteDisable(slot, in.i32()); break;
        }
        if (slot >= 1 && slot <= 8 && r.healthy(slot))
            r.mid_instruction[static_cast<size_t>(slot)] = false;
        if (!m)
            return;
        const uint16_t now = m->eeprom().word(at);
        const auto name = [&] {
            return " (slot " + std::to_string(slot) + ", address " + std::to_string(address) + ")";
        };
        switch (op) {
        case 0:
            expect(got == static_cast<int>(reversed(before, 16)),
                   "I4031_EE_Read gave " + std::to_string(got) + ", the chip holds " +
                       std::to_string(reversed(before, 16)) + name());
            break;
        case 1: {
            const uint16_t want =
                enabled ? static_cast<uint16_t>(reversed(static_cast<uint32_t>(data) & 0xffff, 16))
                        : before;
            expect(now == want, "I4031_EE_Write left the chip's word " + std::to_string(now) +
                                    ", expected " + std::to_string(want) + name());
            expect(got == 0 || got == 1, "I4031_EE_Write returned " + std::to_string(got));
            break;
        }
        case 2:
            expect(now == (enabled ? 0xffff : before),
                   "I4031_EE_Erease left the chip's word " + std::to_string(now) + name());
            break;
        case 3: expect(m->eeprom().write_enabled(), "I4031_EE_WriteEnable did not enable"); break;
        default:
            expect(!m->eeprom().write_enabled(), "I4031_EE_WriteDisable did not disable");
            break;
        }
    },
    // Selection and single conversions.
    [](Run &, FuzzInput &in) {
        const int slot = slot_arg(in), channel = in.i32() % 40, gain = gain_arg(in);
        I4031_SetChannelGainMode(slot, channel, gain, in.u8() & 1);
    },
    [](Run &r, FuzzInput &in) {
        const int slot = slot_arg(in);
        switch (in.u8() % 5) {
        case 0: check_conversion(r, slot, I4031_GetCurAdChannel_Hex(slot), "a conversion"); break;
        case 1: check_conversion(r, slot, I4031HW_GetCurAdChannel_Hex(slot), "a conversion"); break;
        case 2: {
            const int gain = slotio::analog::ActGain, offset = slotio::analog::ActOffset;
            const int got = I4031_GetCurAdChannel_Hex_Cal(slot);
            const pacsim::AnalogModule *m = r.converting(slot);
            if (!m)
                break;
            const Params &p = params[static_cast<size_t>(slot)];
            const int64_t want =
                calibrated(expected_count(*m, p.gain_error, p.offset_error), gain, offset);
            expect(got == want, "a calibrated conversion gave " + std::to_string(got) +
                                    ", expected " + std::to_string(want));
            break;
        }
        case 3: {
            const int code = slotio::analog::I4031H_CurGainMode;
            const float got = I4031_GetCurAdChannel_Float_Cal(slot);
            const pacsim::AnalogModule *m = r.converting(slot);
            if (!m || code < 0 || code > 4)
                break;
            const Params &p = params[static_cast<size_t>(slot)];
            const double want =
                static_cast<double>(calibrated(expected_count(*m, p.gain_error, p.offset_error),
                                               Gain4031H[slot][code], Offset4031H[slot][code])) *
                full_scale[code] / 32768.0;
            expect(std::fabs(got - want) <= 1e-5 * std::fabs(want) + 1e-6,
                   "an engineering conversion gave " + std::to_string(got) + ", expected " +
                       std::to_string(want));
            break;
        }
        default: I4031_SetLed(slot, in.u32()); break;
        }
    },
    [](Run &r, FuzzInput &in) { block(r, in, in.u8() % 3); },
    // The calibration tables and arithmetic.
    [](Run &, FuzzInput &in) {
        const size_t slot = in.u8() % 9, gain = in.u8() % 5;
        const uint8_t kind = in.u8();
        Gain4031H[slot][gain] = kind & 1 ? (kind & 2 ? 32768 : 4096) : in.u16();
        Offset4031H[slot][gain] = static_cast<short>(in.u16());
    },
    [](Run &, FuzzInput &in) {
        const int slot = slot_arg(in), gain = gain_arg(in), raw = raw_arg(in);
        const bool known = slot >= 1 && slot <= 8 && gain >= 0 && gain <= 4;
        switch (in.u8() % 4) {
        case 0: {
            const int got = I4031_Hex_Cal_Slot_Gain(slot, gain, raw);
            const int64_t want =
                known ? calibrated(raw, Gain4031H[slot][gain], Offset4031H[slot][gain]) : 0;
            expect(got == want, "I4031_Hex_Cal_Slot_Gain(" + std::to_string(slot) + ", " +
                                    std::to_string(gain) + ", " + std::to_string(raw) + ") gave " +
                                    std::to_string(got) + ", expected " + std::to_string(want));
            if (known)
                expect(I4031_Hex_Cal(raw) == got, "I4031_Hex_Cal disagrees with the pair just set");
            break;
        }
        case 1: {
            const float got = HEX_TO_FLOAT_Cal(raw, slot, gain);
            const int code = gain > 4 ? 0 : gain;
            if (!(slot >= 1 && slot <= 8 && code >= 0)) {
                expect(got == 0.0f, "a refused HEX_TO_FLOAT_Cal gave a value");
                break;
            }
            const double want = static_cast<double>(calibrated(raw, Gain4031H[slot][code],
                                                               Offset4031H[slot][code])) *
                                full_scale[code] / 32768.0;
            expect(std::fabs(got - want) <= 1e-5 * std::fabs(want) + 1e-6,
                   "HEX_TO_FLOAT_Cal gave " + std::to_string(got) + ", expected " +
                       std::to_string(want));
            break;
        }
        case 2: {
            const auto code = static_cast<unsigned>(gain);
            const float got = CalHex_TO_FLOAT(raw, code);
            const double want =
                code <= 4 ? static_cast<double>(std::clamp<int64_t>(raw, INT16_MIN, INT16_MAX)) *
                                full_scale[code] / 32768.0
                          : 0.0;
            expect(std::fabs(got - want) <= 1e-5 * std::fabs(want) + 1e-6,
                   "CalHex_TO_FLOAT gave " + std::to_string(got) + ", expected " +
                       std::to_string(want));
            break;
        }
        default: {
            std::vector<int> values(in.u8() % 16);
            for (int &v : values)
                v = raw_arg(in);
            std::vector<float> out(values.size(), -1.0f);
            const unsigned count = static_cast<unsigned>(values.size());
            const bool nulls = in.u8() == 0xff;
            if (in.flag())
                ARRAY_HEX_TO_FLOAT_cal(nulls ? nullptr : values.data(), out.data(), slot, gain,
                                       count);
            else
                ARRAY_CalHex_TO_FLOAT(values.data(), nulls ? nullptr : out.data(),
                                      static_cast<unsigned>(gain), count);
            break;
        }
        }
    },
    // Time passes (the HW block form selects again after a millisecond).
    [](Run &r, FuzzInput &in) { r.sim->clock.advance(int64_t{in.u16()} * 10); },
};

void set_up(Run &run, FuzzInput &in)
{
    pacsim::Controller &c = run.controller;
    constexpr uint32_t conversion_reads[] = {0, 1, 5, 19, 25};
    constexpr uint32_t busy_reads[] = {0, 3, 200, 3000};
    constexpr uint8_t analog_ids[] = {0x35, 0x36, 0x37, 0x6d};
    for (int slot = 1; slot <= 8; ++slot) {
        const uint8_t b = in.u8();
        if ((b & 3) == 3) {
            c.install(slot, pacsim::make_module(0x03)); // a digital module answers otherwise
            continue;
        }
        if ((b & 3) == 2)
            continue;
        auto m = std::make_unique<pacsim::AnalogModule>(analog_ids[b >> 2 & 3]);
        const uint8_t t = in.u8();
        m->set_conversion_reads(conversion_reads[t % 5]);
        m->set_never_ready((t & 0x80) != 0);
        m->eeprom().set_busy_reads(busy_reads[(t >> 3) & 3]);
        m->eeprom().set_never_ready((t & 0x60) == 0x60);
        Params &p = params[static_cast<size_t>(slot)];
        p.gain_error = 0.5 + (in.u8() % 16) / 10.0;
        p.offset_error = static_cast<int8_t>(in.u8());
        m->set_gain_error(p.gain_error);
        m->set_offset_error(p.offset_error);
        for (int ch = 0; ch < pacsim::AnalogModule::channels; ++ch)
            m->set_input(ch, (static_cast<int8_t>(in.u8())) / 6.0);
        run.converts[static_cast<size_t>(slot)] = t % 5 < 4 && !(t & 0x80);
        run.analog[static_cast<size_t>(slot)] = m.get();
        c.install(slot, std::move(m));
        if (b & 0x80) {
            c.set_failing(slot, true);
            run.failing[static_cast<size_t>(slot)] = true;
        }
    }
    run.sim = std::make_unique<pacsim::InProcess>(c);
    run.sim->tracing = false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    slotio::reset_process_state();
    {
        FuzzInput in(data, size);
        Run run;
        params = {};
        set_up(run, in);
        SeamBudget budget(request_budget);
        try {
            for (int n = 0; n < max_calls && !in.empty(); ++n)
                calls[in.pick(std::size(calls))](run, in);
        } catch (const OutOfBudget &) {
            // A call still waiting on its module: the input ends here.
        }
    }
    slotio::reset_process_state();
    return 0;
}
