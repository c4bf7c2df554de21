// Arithmetic, logic, moves and multiplies.
#include "sim/core.h"

#include <bit>

namespace sim {

using xtensa::Op;

// Both sources are read before anything is written, so the destination may be the same register as
// a source. The sums are unsigned and wrap modulo 2^32. An unknown operation returns an error text
// and leaves pc where it was.
std::string executeArithmetic(Core& c, const xtensa::Instruction& in) {
    auto& a = c.a;
    const uint32_t s = a[in.s], t = a[in.t];
    const auto imm = static_cast<uint32_t>(in.imm);
    switch (in.op) {
    case Op::AND: a[in.r] = s & t; break;
    case Op::OR: a[in.r] = s | t; break;
    case Op::XOR: a[in.r] = s ^ t; break;
    case Op::ADD: case Op::ADD_N: a[in.r] = s + t; break;
    case Op::ADDX2: a[in.r] = (s << 1) + t; break;
    case Op::ADDX4: a[in.r] = (s << 2) + t; break;
    case Op::ADDX8: a[in.r] = (s << 3) + t; break;
    case Op::SUB: a[in.r] = s - t; break;
    case Op::SUBX2: a[in.r] = (s << 1) - t; break;
    case Op::SUBX4: a[in.r] = (s << 2) - t; break;
    case Op::SUBX8: a[in.r] = (s << 3) - t; break;
    case Op::NEG: a[in.r] = 0u - t; break;
    // Negating as unsigned avoids signed overflow: 0x80000000 stays 0x80000000.
    case Op::ABS: a[in.r] = static_cast<int32_t>(t) < 0 ? 0u - t : t; break;
    // A negative immediate works through wrap-around: -4 becomes 0xFFFFFFFC, and adding it
    // subtracts 4.
    case Op::ADDI: case Op::ADDMI: a[in.t] = s + imm; break;
    case Op::ADDI_N: a[in.r] = s + imm; break;
    case Op::MOV_N: a[in.t] = s; break;
    case Op::MOVI: a[in.t] = imm; break;
    // The destination field depends on the instruction: s here, t for MOVI, r for most others.
    case Op::MOVI_N: a[in.s] = imm; break;
    // When the test fails the destination keeps its old value, but pc still advances.
    case Op::MOVEQZ: if (t == 0) a[in.r] = s; break;
    case Op::MOVNEZ: if (t != 0) a[in.r] = s; break;
    case Op::MOVLTZ: if (static_cast<int32_t>(t) < 0) a[in.r] = s; break;
    case Op::MOVGEZ: if (static_cast<int32_t>(t) >= 0) a[in.r] = s; break;
    case Op::MULL: a[in.r] = s * t; break;
    case Op::MUL16U: a[in.r] = (s & 0xFFFF) * (t & 0xFFFF); break;
    case Op::MUL16S:
        // Only the low halves count, sign-extended: 0xFFFF times 2 gives 0xFFFFFFFE.
        a[in.r] = static_cast<uint32_t>(int32_t{static_cast<int16_t>(s)} * int32_t{static_cast<int16_t>(t)});
        break;
    // The bits below the top one that equal it (nsa), the zeros above the top one (nsau).
    case Op::NSA: a[in.t] = static_cast<uint32_t>(std::countl_zero(static_cast<int32_t>(s) < 0 ? ~s : s)) - 1; break;
    // Zero gives 32.
    case Op::NSAU: a[in.t] = static_cast<uint32_t>(std::countl_zero(s)); break;
    default: return "not an arithmetic instruction at " + hex8(c.pc);
    }
    c.pc = c.next;
    return {};
}

}  // namespace sim
