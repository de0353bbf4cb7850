// A plain module whose status, result and DO answers a test scripts, and the
// register requests the library made, in order.
#pragma once

#include "sim/inproc/inproc.h"
#include "sim/model/modules.h"
#include "slotio.h"

#include <cstdint>
#include <deque>
#include <ostream>
#include <vector>

namespace slotio_test {

// Register 3 answers the queued values first, then `status`; registers 1 and
// 2 answer the low and high byte of `result`. Writes are kept by the module
// as on any device.
struct ScriptedAnalog : pacsim::Module {
    ScriptedAnalog() : Module(0x35) {}
    mutable std::deque<uint32_t> status_queue;
    uint32_t status = 0;
    uint16_t result = 0;
    uint32_t read(uint32_t reg) const override
    {
        if (reg == 3) {
            if (status_queue.empty())
                return status;
            const uint32_t v = status_queue.front();
            status_queue.pop_front();
            return v;
        }
        if (reg == 1)
            return result & 0xffu;
        if (reg == 2)
            return result >> 8;
        return Module::read(reg);
    }
};

// One register request: 'W' with the value written, 'R' with the value read.
struct RegOp {
    char kind;
    uint32_t reg;
    uint32_t value;
    bool operator==(const RegOp &) const = default;
};

inline std::ostream &operator<<(std::ostream &out, const RegOp &op)
{
    return out << op.kind << op.reg << "=0x" << std::hex << op.value << std::dec;
}

// The register requests in the trace (the trace is left as it is).
inline std::vector<RegOp> reg_ops(const pacsim::InProcess &sim)
{
    std::vector<RegOp> out;
    for (const pacsim::TraceEntry &e : sim.trace)
        out.push_back(e.code == SLOT_WRITE_REG ? RegOp{'W', e.sent[6], e.sent[1]}
                                               : RegOp{'R', e.sent[6], e.answer[1]});
    return out;
}

// The values written to one register, in order.
inline std::vector<uint32_t> writes_to(const pacsim::InProcess &sim, uint32_t reg)
{
    std::vector<uint32_t> out;
    for (const pacsim::TraceEntry &e : sim.trace)
        if (e.code == SLOT_WRITE_REG && e.sent[6] == reg)
            out.push_back(e.sent[1]);
    return out;
}

} // namespace slotio_test
