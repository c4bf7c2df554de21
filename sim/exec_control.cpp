// Branches, jumps and calls. A call or jump to an address outside RAM goes
// to the ROM: a routine the simulator knows is done there and returns to a0.
#include "sim/core.h"

#include "sim/protocol.h"

namespace sim {

using xtensa::Op;

namespace {

bool taken(const Core& c, const xtensa::Instruction& in) {
    const uint32_t s = c.a[in.s], t = c.a[in.t];
    const auto ss = static_cast<int32_t>(s), st = static_cast<int32_t>(t);
    const auto bit = [](uint32_t n) { return 1u << (n & 31); };
    switch (in.op) {
    case Op::BEQZ: case Op::BEQZ_N: return s == 0;
    case Op::BNEZ: case Op::BNEZ_N: return s != 0;
    case Op::BLTZ: return ss < 0;
    case Op::BGEZ: return ss >= 0;
    case Op::BEQI: return ss == in.imm2;
    case Op::BNEI: return ss != in.imm2;
    case Op::BLTI: return ss < in.imm2;
    case Op::BGEI: return ss >= in.imm2;
    case Op::BLTUI: return s < static_cast<uint32_t>(in.imm2);
    case Op::BGEUI: return s >= static_cast<uint32_t>(in.imm2);
    case Op::BNONE: return (s & t) == 0;
    case Op::BANY: return (s & t) != 0;
    case Op::BALL: return (~s & t) == 0;
    case Op::BNALL: return (~s & t) != 0;
    case Op::BEQ: return s == t;
    case Op::BNE: return s != t;
    case Op::BLT: return ss < st;
    case Op::BGE: return ss >= st;
    case Op::BLTU: return s < t;
    case Op::BGEU: return s >= t;
    case Op::BBC: return (s & bit(t)) == 0;
    case Op::BBS: return (s & bit(t)) != 0;
    case Op::BBCI: return (s & bit(static_cast<uint32_t>(in.imm))) == 0;
    case Op::BBSI: return (s & bit(static_cast<uint32_t>(in.imm))) != 0;
    default: return false;
    }
}

// A jump through a register: into RAM, or to a ROM routine.
std::string jumpTo(Core& c, const xtensa::Instruction& in, uint32_t target) {
    if (std::optional<std::string> error = c.callRom(target)) {
        if (!error->empty()) return *error;
        c.pc = c.a[0];
        return {};
    }
    if (target < kIramBase && in.op == Op::CALLX0)
        return "callx0 at " + hex8(c.pc) + " to unknown address " + hex8(target);
    c.pc = target;
    return {};
}

}  // namespace

std::string executeControl(Core& c, const xtensa::Instruction& in) {
    switch (in.op) {
    case Op::NOP: case Op::NOP_N: case Op::MEMW: c.pc = c.next; return {};
    case Op::RSIL:
        c.a[in.t] = c.ps;
        c.ps = (c.ps & ~0xFu) | static_cast<uint32_t>(in.imm);
        c.pc = c.next;
        return {};
    case Op::J: c.pc = in.target; return {};
    case Op::CALL0: c.a[0] = c.next; c.pc = in.target; return {};
    case Op::CALLX0: {
        const uint32_t target = c.a[in.s];  // read before a0 changes: callx0 a0 is allowed
        c.a[0] = c.next;
        return jumpTo(c, in, target);
    }
    case Op::JX: return jumpTo(c, in, c.a[in.s]);
    case Op::RET: case Op::RET_N: c.pc = c.a[0]; return {};
    default: c.pc = taken(c, in) ? in.target : c.next; return {};
    }
}

}  // namespace sim
