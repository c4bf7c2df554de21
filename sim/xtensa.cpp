#include "sim/xtensa.h"

#include <cstdio>

namespace sim::xtensa {

namespace {

int32_t signExtend(uint32_t value, int bits) {
    uint32_t sign = 1u << (bits - 1);
    return static_cast<int32_t>((value ^ sign) - sign);
}

std::string reg(int n) { return "a" + std::to_string(n); }

std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", v);
    return buf;
}

}  // namespace

Instruction decode(uint32_t pc, std::span<const uint8_t> bytes) {
    Instruction insn;
    if (bytes.empty()) return insn;
    const int op0 = bytes[0] & 0x0F;
    // Operand fields sit at the same places in the narrow and the wide formats.
    const bool narrow = op0 >= 0x8;
    insn.length = narrow ? 2 : 3;
    if (bytes.size() < static_cast<size_t>(insn.length)) {
        insn.length = 0;
        return insn;
    }
    const uint32_t word = narrow ? (uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8)
                                 : (uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16);
    insn.t = (word >> 4) & 0xF;
    insn.s = (word >> 8) & 0xF;
    insn.r = (word >> 12) & 0xF;

    switch (op0) {
    case 0x1: {  // L32R at, label: the literal lies below the aligned pc
        uint32_t imm16 = word >> 8;
        insn.op = Op::L32R;
        insn.target = ((pc + 3) & ~3u) + ((0xFFFF0000u | imm16) << 2);
        break;
    }
    case 0xA:  // ADD.N ar, as, at
        insn.op = Op::ADD_N;
        break;
    case 0xB:  // ADDI.N ar, as, imm (a field of 0 stands for -1)
        insn.op = Op::ADDI_N;
        insn.imm = insn.t == 0 ? -1 : insn.t;
        break;
    case 0xD:  // ST3 group: MOV.N when r is 0
        if (insn.r == 0) insn.op = Op::MOV_N;
        break;
    case 0x0: {  // QRST group; CALLX0 is op1 0, op2 0, r 0, m 3, n 0; AND op2 1; SUB op2 12; SRLI op1 1, op2 4
        uint32_t op1 = (word >> 16) & 0xF;
        uint32_t op2 = (word >> 20) & 0xF;
        if (op1 == 0 && op2 == 0 && insn.r == 0 && insn.t == 0xC) insn.op = Op::CALLX0;
        if (op1 == 0 && op2 == 0x1) insn.op = Op::AND;
        if (op1 == 0 && op2 == 0xC) insn.op = Op::SUB;
        if (op1 == 1 && op2 == 0x4) {
            insn.op = Op::SRLI;
            insn.imm = insn.s;  // srli ar, at, sa: the shift sits in the s field
        }
        break;
    }
    case 0x2:  // LSAI group: L32I when r is 2; the offset counts in words
        if (insn.r == 0x2) {
            insn.op = Op::L32I;
            insn.imm = static_cast<int32_t>((word >> 16) << 2);
        }
        break;
    case 0x7:  // B group: BGEU when r is 11; the offset counts from pc + 4
        if (insn.r == 0xB) {
            insn.op = Op::BGEU;
            insn.target = pc + 4 + static_cast<uint32_t>(signExtend(word >> 16, 8));
        }
        break;
    case 0x6: {  // CALLI group: J when n is 0, BNEZ when n is 1 and m is 1
        int n = (word >> 4) & 0x3;
        int m = (word >> 6) & 0x3;
        if (n == 0) {
            insn.op = Op::J;
            insn.target = pc + 4 + static_cast<uint32_t>(signExtend(word >> 6, 18));
        } else if (n == 1 && m == 1) {
            insn.op = Op::BNEZ;
            insn.target = pc + 4 + static_cast<uint32_t>(signExtend(word >> 12, 12));
        }
        break;
    }
    default:
        break;
    }
    return insn;
}

std::string disassemble(const Instruction& insn) {
    switch (insn.op) {
    case Op::L32R: return "l32r\t" + reg(insn.t) + ", " + hex(insn.target);
    case Op::MOV_N: return "mov.n\t" + reg(insn.t) + ", " + reg(insn.s);
    case Op::ADD_N: return "add.n\t" + reg(insn.r) + ", " + reg(insn.s) + ", " + reg(insn.t);
    case Op::ADDI_N: return "addi.n\t" + reg(insn.r) + ", " + reg(insn.s) + ", " + std::to_string(insn.imm);
    case Op::CALLX0: return "callx0\t" + reg(insn.s);
    case Op::BNEZ: return "bnez\t" + reg(insn.s) + ", " + hex(insn.target);
    case Op::J: return "j\t" + hex(insn.target);
    case Op::SUB: return "sub\t" + reg(insn.r) + ", " + reg(insn.s) + ", " + reg(insn.t);
    case Op::AND: return "and\t" + reg(insn.r) + ", " + reg(insn.s) + ", " + reg(insn.t);
    case Op::BGEU: return "bgeu\t" + reg(insn.s) + ", " + reg(insn.t) + ", " + hex(insn.target);
    // The disassembler writes offsets from 256 on in hexadecimal.
    case Op::L32I:
        return "l32i\t" + reg(insn.t) + ", " + reg(insn.s) + ", " +
               (insn.imm < 256 ? std::to_string(insn.imm) : hex(static_cast<uint32_t>(insn.imm)));
    case Op::SRLI: return "srli\t" + reg(insn.r) + ", " + reg(insn.t) + ", " + std::to_string(insn.imm);
    case Op::Unknown: break;
    }
    return "(unsupported)";
}

}  // namespace sim::xtensa
