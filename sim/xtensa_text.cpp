// Instructions as text, in the form the binutils disassembler writes, for
// fault reports and for checking the decoder against that disassembler.
#include "sim/xtensa.h"

#include <cstdio>

namespace sim::xtensa {

namespace {

std::string reg(int n) { return "a" + std::to_string(n); }

// The longest result, "0x" with eight digits and the terminator, takes 11 of the 16 characters.
std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", v);
    return buf;
}

// The disassembler writes numbers from 256 on, either way, in hexadecimal.
std::string number(int32_t v) { return v >= 256 || v <= -256 ? hex(static_cast<uint32_t>(v)) : std::to_string(v); }

// The comma goes before a part once something has been written, so a single part stands without
// one.
std::string join(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
    return out;
}

// Builds the operand list in the assembler's order, which differs from the order of the fields.
// All three register names are made up front, and each case takes those that really are registers
// in its format.
std::string operands(const Instruction& in) {
    const std::string r = reg(in.r), s = reg(in.s), t = reg(in.t);
    switch (in.op) {
    case Op::AND: case Op::OR: case Op::XOR: case Op::ADD: case Op::ADDX2: case Op::ADDX4: case Op::ADDX8:
    case Op::SUB: case Op::SUBX2: case Op::SUBX4: case Op::SUBX8: case Op::ADD_N: case Op::MOVEQZ:
    case Op::MOVNEZ: case Op::MOVLTZ: case Op::MOVGEZ: case Op::MULL: case Op::MUL16U: case Op::MUL16S:
    case Op::SRC:
        return join({r, s, t});
    case Op::NEG: case Op::ABS: case Op::SRL: case Op::SRA: return join({r, t});
    case Op::SLL: return join({r, s});
    case Op::NSA: case Op::NSAU: case Op::MOV_N: return join({t, s});
    case Op::ADDI_N: return join({r, s, std::to_string(in.imm)});
    // A nonzero addmi constant is a multiple of 256, so number() writes it in hexadecimal: -256
    // appears as 0xffffff00.
    case Op::ADDI: case Op::ADDMI: return join({t, s, number(in.imm)});
    // The destination is the field the constant leaves free: movi spends s on its high bits,
    // movi.n spends t and r.
    case Op::MOVI: case Op::MOVI_N: return join({in.op == Op::MOVI ? t : s, number(in.imm)});
    // Undoes the encoding decode() left in imm: 27 is printed as 5.
    case Op::SLLI: return join({r, s, std::to_string(32 - in.imm)});
    case Op::SRAI: case Op::SRLI: return join({r, t, std::to_string(in.imm)});
    case Op::EXTUI: return join({r, t, std::to_string(in.imm), std::to_string(in.imm2)});
    case Op::SSR: case Op::SSL: case Op::SSA8L: case Op::SSA8B: case Op::JX: case Op::CALLX0: return s;
    case Op::SSAI: return std::to_string(in.imm);
    case Op::RSIL: return join({t, std::to_string(in.imm)});
    case Op::RSR_SAR: case Op::WSR_SAR: case Op::XSR_SAR: return t;
    // The address of the literal, not the value loaded from it.
    case Op::L32R: return join({t, hex(in.target)});
    case Op::L8UI: case Op::L16UI: case Op::L16SI: case Op::L32I: case Op::S8I: case Op::S16I: case Op::S32I:
    case Op::L32I_N: case Op::S32I_N:
        return join({t, s, number(in.imm)});
    case Op::J: case Op::CALL0: return hex(in.target);
    case Op::BEQZ: case Op::BNEZ: case Op::BLTZ: case Op::BGEZ: case Op::BEQZ_N: case Op::BNEZ_N:
        return join({s, hex(in.target)});
    case Op::BEQI: case Op::BNEI: case Op::BLTI: case Op::BGEI: case Op::BLTUI: case Op::BGEUI:
        return join({s, number(in.imm2), hex(in.target)});
    case Op::BBCI: case Op::BBSI: return join({s, std::to_string(in.imm), hex(in.target)});
    case Op::BNONE: case Op::BEQ: case Op::BLT: case Op::BLTU: case Op::BALL: case Op::BBC: case Op::BANY:
    case Op::BNE: case Op::BGE: case Op::BGEU: case Op::BNALL: case Op::BBS:
        return join({s, t, hex(in.target)});
    // Covers operations without operands, such as ret and nop, as well as Unknown; the empty text
    // tells disassemble() to leave out the tab.
    default: return {};
    }
}

}  // namespace

// The table is indexed by the value of op, so the enumeration must follow the order of
// PELORUS_XTENSA_OPS, with the value just past the list printing as unsupported.
const char* mnemonic(Op op) {
    static constexpr const char* kNames[] = {
#define PELORUS_XTENSA_TEXT(name, text) text,
        PELORUS_XTENSA_OPS(PELORUS_XTENSA_TEXT)
#undef PELORUS_XTENSA_TEXT
            "(unsupported)"};
    return kNames[static_cast<int>(op)];
}

// A tab parts the mnemonic from its operands, and none trails when there are no operands.
std::string disassemble(const Instruction& insn) {
    const std::string args = operands(insn);
    return args.empty() ? mnemonic(insn.op) : std::string(mnemonic(insn.op)) + "\t" + args;
}

}  // namespace sim::xtensa
