// Shifts: by an immediate, and by the shift amount register (SAR), which the
// core uses as a funnel: the 64-bit pair of two registers shifted right.
#include "sim/core.h"

namespace sim {

using xtensa::Op;

namespace {

uint32_t funnel(uint32_t high, uint32_t low, uint32_t amount) {
    const uint64_t pair = uint64_t{high} << 32 | low;
    return static_cast<uint32_t>(amount >= 64 ? 0 : pair >> amount);
}

}  // namespace

std::string executeShift(Core& c, const xtensa::Instruction& in) {
    auto& a = c.a;
    const uint32_t s = a[in.s], t = a[in.t];
    const auto imm = static_cast<uint32_t>(in.imm);
    const uint32_t sign_of_t = static_cast<int32_t>(t) < 0 ? ~0u : 0u;
    switch (in.op) {
    case Op::SLLI: a[in.r] = funnel(s, 0, imm); break;  // imm: 32 less the shift
    case Op::SRAI: a[in.r] = funnel(sign_of_t, t, imm); break;
    case Op::SRLI: a[in.r] = t >> imm; break;
    case Op::SRC: a[in.r] = funnel(s, t, c.sar); break;
    case Op::SRL: a[in.r] = funnel(0, t, c.sar); break;
    case Op::SLL: a[in.r] = funnel(s, 0, c.sar); break;
    case Op::SRA: a[in.r] = funnel(sign_of_t, t, c.sar); break;
    case Op::SSR: c.sar = s & 31; break;
    case Op::SSL: c.sar = 32 - (s & 31); break;
    case Op::SSA8L: c.sar = (s & 3) * 8; break;
    case Op::SSA8B: c.sar = 32 - (s & 3) * 8; break;
    case Op::SSAI: c.sar = imm; break;
    case Op::RSR_SAR: a[in.t] = c.sar; break;
    case Op::WSR_SAR: c.sar = t & 63; break;
    case Op::XSR_SAR: a[in.t] = c.sar; c.sar = t & 63; break;
    case Op::EXTUI: a[in.r] = (t >> imm) & ((1u << in.imm2) - 1); break;  // width 1..16
    default: return "not a shift at " + hex8(c.pc);
    }
    c.pc = c.next;
    return {};
}

}  // namespace sim
