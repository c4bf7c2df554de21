// Loads, stores and l32r.
#include "sim/core.h"

namespace sim {

using xtensa::Op;

std::string executeMemory(Core& c, const xtensa::Instruction& in) {
    auto& a = c.a;
    // Base plus offset, wrapping modulo 2^32. L32R ignores it and loads from the decoded target
    // instead.
    const uint32_t address = a[in.s] + static_cast<uint32_t>(in.imm);
    uint32_t value = 0;
    std::string error;
    switch (in.op) {
    // The register is written only after a successful load, so a fault leaves it as it was.
    case Op::L32R: error = c.load(in, in.target, 4, value); if (error.empty()) a[in.t] = value; break;
    case Op::L8UI: error = c.load(in, address, 1, value); if (error.empty()) a[in.t] = value; break;
    case Op::L16UI: error = c.load(in, address, 2, value); if (error.empty()) a[in.t] = value; break;
    case Op::L16SI:
        error = c.load(in, address, 2, value);
        // Sign extension: a loaded 0x8000 becomes 0xFFFF8000, where L16UI would leave 0x00008000.
        if (error.empty()) a[in.t] = static_cast<uint32_t>(int32_t{static_cast<int16_t>(value)});
        break;
    case Op::L32I: case Op::L32I_N: error = c.load(in, address, 4, value); if (error.empty()) a[in.t] = value; break;
    case Op::S8I: error = c.store(in, address, 1, a[in.t]); break;
    case Op::S16I: error = c.store(in, address, 2, a[in.t]); break;
    case Op::S32I: case Op::S32I_N: error = c.store(in, address, 4, a[in.t]); break;
    default: return "not a load or store at " + hex8(c.pc);
    }
    // After a fault pc still points at the failing instruction.
    if (error.empty()) c.pc = c.next;
    return error;
}

}  // namespace sim
