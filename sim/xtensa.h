// The instructions of the module's core (Xtensa LX106: the base set with
// the 16-bit narrow forms, the call0 ABI, 16- and 32-bit multiplies, NSA,
// and rsil, which programs use to mask interrupts)
// decoded into one record each. The interpreter (cpu.h) carries them out;
// anything the core does not have decodes as Unknown, which it reports
// with the address and the bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace sim::xtensa {

// One name per instruction, grouped as the interpreter carries them out.
#define PELORUS_XTENSA_OPS(X)                                                                                  \
    /* arithmetic and logic (exec_arithmetic.cpp) */                                                           \
    X(AND, "and") X(OR, "or") X(XOR, "xor") X(ADD, "add") X(ADDX2, "addx2") X(ADDX4, "addx4")                  \
    X(ADDX8, "addx8") X(SUB, "sub") X(SUBX2, "subx2") X(SUBX4, "subx4") X(SUBX8, "subx8") X(NEG, "neg")       \
    X(ABS, "abs") X(ADDI, "addi") X(ADDMI, "addmi") X(ADD_N, "add.n") X(ADDI_N, "addi.n") X(MOV_N, "mov.n")    \
    X(MOVI, "movi") X(MOVI_N, "movi.n") X(MOVEQZ, "moveqz") X(MOVNEZ, "movnez") X(MOVLTZ, "movltz")            \
    X(MOVGEZ, "movgez") X(MULL, "mull") X(MUL16U, "mul16u") X(MUL16S, "mul16s") X(NSA, "nsa") X(NSAU, "nsau")  \
    /* shifts (exec_shift.cpp) */                                                                              \
    X(SLLI, "slli") X(SRAI, "srai") X(SRLI, "srli") X(SRC, "src") X(SRL, "srl") X(SLL, "sll") X(SRA, "sra")    \
    X(SSR, "ssr") X(SSL, "ssl") X(SSA8L, "ssa8l") X(SSA8B, "ssa8b") X(SSAI, "ssai") X(RSR_SAR, "rsr.sar")      \
    X(WSR_SAR, "wsr.sar") X(XSR_SAR, "xsr.sar") X(EXTUI, "extui")                                              \
    /* memory (exec_memory.cpp) */                                                                             \
    X(L32R, "l32r") X(L8UI, "l8ui") X(L16UI, "l16ui") X(L16SI, "l16si") X(L32I, "l32i") X(S8I, "s8i")          \
    X(S16I, "s16i") X(S32I, "s32i") X(L32I_N, "l32i.n") X(S32I_N, "s32i.n")                                    \
    /* control (exec_control.cpp) */                                                                           \
    X(J, "j") X(JX, "jx") X(CALL0, "call0") X(CALLX0, "callx0") X(RET, "ret") X(RET_N, "ret.n")               \
    X(BEQZ, "beqz") X(BNEZ, "bnez") X(BLTZ, "bltz") X(BGEZ, "bgez") X(BEQZ_N, "beqz.n") X(BNEZ_N, "bnez.n")   \
    X(BEQI, "beqi") X(BNEI, "bnei") X(BLTI, "blti") X(BGEI, "bgei") X(BLTUI, "bltui") X(BGEUI, "bgeui")       \
    X(BNONE, "bnone") X(BEQ, "beq") X(BLT, "blt") X(BLTU, "bltu") X(BALL, "ball") X(BBC, "bbc")               \
    X(BBCI, "bbci") X(BANY, "bany") X(BNE, "bne") X(BGE, "bge") X(BGEU, "bgeu") X(BNALL, "bnall")             \
    X(BBS, "bbs") X(BBSI, "bbsi") X(NOP, "nop") X(NOP_N, "nop.n") X(MEMW, "memw") \
    X(RSIL, "rsil")

enum class Op {
#define PELORUS_XTENSA_ENUM(name, text) name,
    PELORUS_XTENSA_OPS(PELORUS_XTENSA_ENUM)
#undef PELORUS_XTENSA_ENUM
        Unknown
};

struct Instruction {
    Op op = Op::Unknown;
    int length = 0;       // bytes: 2 (narrow) or 3; 0 when too few bytes were given
    int r = 0, s = 0, t = 0;
    int32_t imm = 0;      // the immediate, ready to use (a shift, an offset in bytes, a constant)
    int32_t imm2 = 0;     // extui: the field's width; branches on an immediate: the constant
    uint32_t target = 0;  // l32r: the literal's address; branches, j, call0: where they go
};

// Decodes the instruction at `pc` from `bytes` (the memory from pc on).
Instruction decode(uint32_t pc, std::span<const uint8_t> bytes);

const char* mnemonic(Op op);

// "mnemonic<TAB>operands", as the binutils disassembler writes it.
std::string disassemble(const Instruction& insn);

}  // namespace sim::xtensa
