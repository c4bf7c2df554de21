// The decoder: the instruction's first four bits (op0) pick its format and
// group; each group below reads its own sub-opcode fields. Field positions
// are those of the Xtensa formats: t bits 4-7, s 8-11, r 12-15, op1 16-19,
// op2 20-23, the same in the narrow (16-bit) forms for t, s and r.
#include "sim/xtensa.h"

#include <array>

namespace sim::xtensa {

namespace {

// Cuts the value to its low bits, flips the sign bit and subtracts it, so callers may pass a word
// with other bits still above the field. With 8 bits, 0xFE becomes 0x7E, less 0x80 is -2; 0x05
// becomes 0x85, less 0x80 is 5.
int32_t signExtend(uint32_t value, int bits) {
    const uint32_t sign = 1u << (bits - 1);
    return static_cast<int32_t>(((value & ((sign << 1) - 1)) ^ sign) - sign);
}

// The constants the branches on an immediate compare with, by their r field.
constexpr std::array<int32_t, 16> kB4Const = {-1, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 16, 32, 64, 128, 256};
// Differs from the signed table in its first two entries: r 0 and 1 give 32768 and 65536 instead
// of -1 and 1.
constexpr std::array<int32_t, 16> kB4ConstU = {32768, 65536, 2, 3, 4, 5, 6, 7, 8, 10, 12, 16, 32, 64, 128, 256};

// In rsr, wsr and xsr the register's number spans two fields, r above s, so this one reads as r 0,
// s 3.
constexpr uint32_t kSar = 3;  // the shift amount register's number

// The fields of one instruction, cut out once by decode() whatever the format. branch8() counts
// from pc + 4 although the instruction is three bytes long: at pc 0x100 an offset byte of 0xFE
// (-2) leads to 0x102.
struct Fields {
    uint32_t word, pc;
    int t, s, r, op1, op2;
    int imm8() const { return static_cast<int>((word >> 16) & 0xFF); }
    uint32_t branch8() const { return pc + 4 + static_cast<uint32_t>(signExtend(word >> 16, 8)); }
};

// op0 0: the register-register group.
void decodeQrst(const Fields& f, Instruction& in) {
    // Indexed by op2. Entries 0, 4 and 6 are not reached, as those values have branches of their
    // own below; 5 and 7 come out as Unknown.
    static constexpr Op kRst0[16] = {Op::Unknown, Op::AND, Op::OR, Op::XOR, Op::Unknown, Op::Unknown, Op::Unknown,
                                     Op::Unknown, Op::ADD, Op::ADDX2, Op::ADDX4, Op::ADDX8, Op::SUB, Op::SUBX2,
                                     Op::SUBX4, Op::SUBX8};
    switch (f.op1) {
    case 0:
        if (f.op2 == 0) {  // ST0: jumps and calls through a register, syncs
            // Here r and t select the operation. For jx and callx0 the s field is the register
            // that holds the address, so it is not tested; ret needs it to be zero.
            if (f.r == 0 && f.t == 0x8 && f.s == 0) in.op = Op::RET;
            else if (f.r == 0 && f.t == 0xA) in.op = Op::JX;
            else if (f.r == 0 && f.t == 0xC) in.op = Op::CALLX0;
            else if (f.r == 2 && f.s == 0 && f.t == 0xF) in.op = Op::NOP;
            else if (f.r == 2 && f.s == 0 && f.t == 0xC) in.op = Op::MEMW;
            else if (f.r == 6) {
                in.op = Op::RSIL;
                in.imm = f.s;  // the new interrupt level
            }
        } else if (f.op2 == 4) {  // ST1: the shift amount, NSA
            static constexpr Op kSt1[5] = {Op::SSR, Op::SSL, Op::SSA8L, Op::SSA8B, Op::SSAI};
            if (f.r <= 3 && f.t == 0) in.op = kSt1[f.r];
            if (f.r == 4 && (f.t & 0xE) == 0) {
                in.op = Op::SSAI;
                // A five-bit amount whose top bit sits in t: t 1 and s 3 give 19.
                in.imm = ((f.t & 1) << 4) | f.s;
            }
            if (f.r == 14) in.op = Op::NSA;
            if (f.r == 15) in.op = Op::NSAU;
        } else if (f.op2 == 6) {
            // The source register is in t, which leaves s free to tell neg from abs.
            if (f.s == 0) in.op = Op::NEG;
            if (f.s == 1) in.op = Op::ABS;
        } else {
            in.op = kRst0[f.op2];
        }
        return;
    case 1:
        switch (f.op2) {
        // The amount is kept as encoded, and operands() turns it back: op2 1 with t 11 gives 27, a
        // shift left by 5.
        case 0: case 1: in.op = Op::SLLI; in.imm = ((f.op2 & 1) << 4) | f.t; return;  // 32 - the shift
        // The source is in t here, so the low four bits of the shift come from s and the fifth
        // from op2: op2 3 with s 2 shifts by 18.
        case 2: case 3: in.op = Op::SRAI; in.imm = ((f.op2 & 1) << 4) | f.s; return;
        // Four bits only, so the shift is 0 to 15.
        case 4: in.op = Op::SRLI; in.imm = f.s; return;
        case 6: if (((f.r << 4) | f.s) == kSar) in.op = Op::XSR_SAR; return;
        case 8: in.op = Op::SRC; return;
        case 9: if (f.s == 0) in.op = Op::SRL; return;
        case 10: if (f.t == 0) in.op = Op::SLL; return;
        case 11: if (f.s == 0) in.op = Op::SRA; return;
        case 12: in.op = Op::MUL16U; return;
        case 13: in.op = Op::MUL16S; return;
        default: return;
        }
    case 2:
        if (f.op2 == 8) in.op = Op::MULL;
        return;
    case 3: {
        static constexpr Op kMoves[4] = {Op::MOVEQZ, Op::MOVNEZ, Op::MOVLTZ, Op::MOVGEZ};
        const bool sar = ((f.r << 4) | f.s) == kSar;
        if (f.op2 == 0 && sar) in.op = Op::RSR_SAR;
        if (f.op2 == 1 && sar) in.op = Op::WSR_SAR;
        if (f.op2 >= 8 && f.op2 <= 11) in.op = kMoves[f.op2 - 8];
        return;
    }
    case 4: case 5:
        // The low bit of op1 is the fifth bit of the shift, and op2 holds the width less one,
        // giving widths 1 to 16. With op1 5, s 2 and op2 7, eight bits are taken from bit 18 up.
        in.op = Op::EXTUI;
        in.imm = ((f.op1 & 1) << 4) | f.s;  // the shift
        in.imm2 = f.op2 + 1;                // the field's width
        return;
    default:
        return;
    }
}

// op0 2: loads, stores, movi, addi.
void decodeLsai(const Fields& f, Instruction& in) {
    const int imm8 = f.imm8();
    switch (f.r) {
    case 0: in.op = Op::L8UI; in.imm = imm8; break;
    // Halfword and word offsets are stored divided by the access size, so imm is in bytes for
    // every load and store here: up to 510 for halfwords, 1020 for words.
    case 1: in.op = Op::L16UI; in.imm = imm8 << 1; break;
    case 2: in.op = Op::L32I; in.imm = imm8 << 2; break;
    case 4: in.op = Op::S8I; in.imm = imm8; break;
    case 5: in.op = Op::S16I; in.imm = imm8 << 1; break;
    case 6: in.op = Op::S32I; in.imm = imm8 << 2; break;
    case 9: in.op = Op::L16SI; in.imm = imm8 << 1; break;
    // The s field is no register here but the top four bits of the constant: s 0xF with imm8 0x9C
    // is 0xF9C, or -100.
    case 10: in.op = Op::MOVI; in.imm = signExtend(static_cast<uint32_t>((f.s << 8) | imm8), 12); break;
    case 12: in.op = Op::ADDI; in.imm = signExtend(static_cast<uint32_t>(imm8), 8); break;
    case 13: in.op = Op::ADDMI; in.imm = signExtend(static_cast<uint32_t>(imm8), 8) * 256; break;
    default: break;
    }
}

// op0 6: j, the branches on zero and on an immediate.
void decodeSi(const Fields& f, Instruction& in) {
    // The t field splits in two: n picks the kind of branch and m the condition within it. For j,
    // m is already part of the offset, which starts at bit 6.
    const int n = f.t & 3, m = f.t >> 2;
    switch (n) {
    case 0:
        in.op = Op::J;
        in.target = f.pc + 4 + static_cast<uint32_t>(signExtend(f.word >> 6, 18));
        return;
    case 1: {
        static constexpr Op kBz[4] = {Op::BEQZ, Op::BNEZ, Op::BLTZ, Op::BGEZ};
        in.op = kBz[m];
        // These compare with zero and need no r field, so the offset takes r as well and has 12
        // bits instead of 8.
        in.target = f.pc + 4 + static_cast<uint32_t>(signExtend(f.word >> 12, 12));
        return;
    }
    case 2: {
        static constexpr Op kBi0[4] = {Op::BEQI, Op::BNEI, Op::BLTI, Op::BGEI};
        in.op = kBi0[m];
        // The constant goes to imm2, looked up by r and not equal to it: r 9 means 10.
        in.imm2 = kB4Const[static_cast<size_t>(f.r)];
        in.target = f.branch8();
        return;
    }
    default:  // BI1: only the unsigned compares are on this core
        if (m == 2 || m == 3) {
            in.op = m == 2 ? Op::BLTUI : Op::BGEUI;
            in.imm2 = kB4ConstU[static_cast<size_t>(f.r)];
            in.target = f.branch8();
        }
        return;
    }
}

// op0 7: the branches that compare two registers or test a bit.
void decodeB(const Fields& f, Instruction& in) {
    static constexpr Op kB[16] = {Op::BNONE, Op::BEQ, Op::BLT, Op::BLTU, Op::BALL, Op::BBC, Op::BBCI, Op::BBCI,
                                  Op::BANY, Op::BNE, Op::BGE, Op::BGEU, Op::BNALL, Op::BBS, Op::BBSI, Op::BBSI};
    in.op = kB[f.r];
    // The table holds bbci and bbsi twice because the low bit of r is the fifth bit of the bit
    // number: r 7 with t 2 tests bit 18. The other branches get a value here too, which operands()
    // does not print.
    in.imm = ((f.r & 1) << 4) | f.t;  // bbci, bbsi: the bit
    in.target = f.branch8();
}

// The two-byte forms. Their immediates are put in the same units as the wide forms, so l32i.n with
// r 3 has a byte offset of 12.
void decodeNarrow(int op0, const Fields& f, Instruction& in) {
    switch (op0) {
    case 0x8: in.op = Op::L32I_N; in.imm = f.r << 2; break;
    case 0x9: in.op = Op::S32I_N; in.imm = f.r << 2; break;
    case 0xA: in.op = Op::ADD_N; break;
    // A t of 0 stands for -1; 1 to 15 are themselves.
    case 0xB: in.op = Op::ADDI_N; in.imm = f.t == 0 ? -1 : f.t; break;
    case 0xC:
        if (f.t < 8) {  // movi.n: -32..95
            in.op = Op::MOVI_N;
            const int imm7 = ((f.t & 7) << 4) | f.r;
            // The seven bits are not plain two's complement: 0 to 95 stay, and 96 to 127 become
            // -32 to -1.
            in.imm = imm7 >= 96 ? imm7 - 128 : imm7;
        } else {
            in.op = (f.t & 4) ? Op::BNEZ_N : Op::BEQZ_N;
            // The six-bit offset is unsigned, so these branches reach forward only, from pc + 4 to
            // pc + 67.
            in.target = f.pc + 4 + static_cast<uint32_t>(((f.t & 3) << 4) | f.r);
        }
        break;
    case 0xD:
        if (f.r == 0) in.op = Op::MOV_N;
        if (f.r == 15 && f.s == 0 && f.t == 0) in.op = Op::RET_N;
        if (f.r == 15 && f.s == 0 && f.t == 3) in.op = Op::NOP_N;
        break;
    default: break;
    }
}

}  // namespace

// Empty input gives the Instruction as constructed. Otherwise the length follows from op0 alone
// and stays set even when no group recognises the operation, so a caller can still step over it.
Instruction decode(uint32_t pc, std::span<const uint8_t> bytes) {
    Instruction in;
    if (bytes.empty()) return in;
    const int op0 = bytes[0] & 0x0F;
    const bool narrow = op0 >= 0x8;
    in.length = narrow ? 2 : 3;
    if (bytes.size() < static_cast<size_t>(in.length)) {
        // Too few bytes for the whole instruction: the length goes back to 0 and no field is read.
        in.length = 0;
        return in;
    }
    Fields f{};
    f.word = narrow ? (uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8)
                    : (uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16);
    f.pc = pc;
    f.t = static_cast<int>((f.word >> 4) & 0xF);
    f.s = static_cast<int>((f.word >> 8) & 0xF);
    f.r = static_cast<int>((f.word >> 12) & 0xF);
    f.op1 = static_cast<int>((f.word >> 16) & 0xF);
    f.op2 = static_cast<int>((f.word >> 20) & 0xF);
    // Copied for every format, even where these bits belong to an immediate; which of them are
    // registers depends on the op.
    in.t = f.t;
    in.s = f.s;
    in.r = f.r;
    switch (op0) {
    case 0x0: decodeQrst(f, in); break;
    case 0x1:  // l32r: the literal lies below the aligned pc
        in.op = Op::L32R;
        // The upper bits are filled with ones, not sign-extended, so the offset runs from -262144
        // to -4. At pc 0x1001 the base is 0x1004, and a field of 0xFFFF gives 0x1000.
        in.target = ((pc + 3) & ~3u) + ((0xFFFF0000u | (f.word >> 8)) << 2);
        break;
    case 0x2: decodeLsai(f, in); break;
    case 0x5:  // calls: only call0 on a core without register windows
        if ((f.t & 3) == 0) {
            in.op = Op::CALL0;
            // The offset counts words from the aligned pc, so the target is a multiple of 4: at pc
            // 0x102 an offset of 1 leads to 0x108.
            in.target = (pc & ~3u) + 4 + (static_cast<uint32_t>(signExtend(f.word >> 6, 18)) << 2);
        }
        break;
    case 0x6: decodeSi(f, in); break;
    case 0x7: decodeB(f, in); break;
    default:
        if (narrow) decodeNarrow(op0, f, in);
        break;
    }
    return in;
}

}  // namespace sim::xtensa
