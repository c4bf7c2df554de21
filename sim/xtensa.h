// Decoder for the few Xtensa (LX106) instructions that programs loaded into
// the module's RAM may use: l32r, mov.n, add.n, addi.n, callx0, bnez, j (the
// settings reader), sub, and, bgeu (the flash verifier) and l32i, srli (the
// flash copier).
// Anything else decodes as Unknown, which the interpreter (cpu.h) treats as a
// fault. disassemble() writes the text the binutils disassembler writes for
// the same instruction ("mnemonic<TAB>operands"), so the decoder can be
// checked against it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace sim::xtensa {

enum class Op { L32R, MOV_N, ADD_N, ADDI_N, CALLX0, BNEZ, J, SUB, AND, BGEU, L32I, SRLI, Unknown };

struct Instruction {
    Op op = Op::Unknown;
    int length = 0;       // bytes: 2 (narrow) or 3; 0 when too few bytes were given
    int r = 0, s = 0, t = 0;
    int32_t imm = 0;      // addi.n: the addend; l32i: the byte offset; srli: the shift
    uint32_t target = 0;  // l32r: the literal's address; bnez, bgeu, j: the branch target
};

// Decodes the instruction at `pc` from `bytes` (the memory from pc on).
Instruction decode(uint32_t pc, std::span<const uint8_t> bytes);

std::string disassemble(const Instruction& insn);

}  // namespace sim::xtensa
