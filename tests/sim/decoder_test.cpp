// The decoder of the module's core, checked against the binutils
// disassembler: the settings reader, every instruction at its field and
// range ends, and whatever the compiler made of the module's programs.
#include "binutils.h"
#include "sim/xtensa.h"
#include "tool_side.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

namespace {

// Must equal the --adjust-vma address in objdump(), because pc - kBase is used as the byte offset
// into the image.
constexpr uint32_t kBase = 0x40100000;

// Walks the code by the decoder's own lengths, so a wrong length also shows: the next pc then
// misses the listing's addresses or its text. The walk starts at 0x40100018, the entry address the
// fixture passes when it runs this program, and covers 0x42 - 0x18 = 42 bytes.
TEST(Decoder, ReadsTheSettingsReaderAsTheDisassemblerDoes) {
    if (!haveBinutils()) GTEST_SKIP() << "binutils-xtensa-lx106 is not installed";
    const Bytes& program = settingsReaderProgram();
    const std::map<uint32_t, std::string> reference = objdump(program, 0x40100018);
    ASSERT_FALSE(reference.empty());
    uint32_t pc = 0x40100018;
    while (pc < 0x40100042) {
        sim::xtensa::Instruction insn = sim::xtensa::decode(pc, std::span(program).subspan(pc - kBase));
        // Fatal, because the step to the next pc relies on the length of a recognised instruction.
        ASSERT_NE(insn.op, sim::xtensa::Op::Unknown) << std::hex << pc;
        ASSERT_TRUE(reference.count(pc)) << std::hex << pc;
        EXPECT_EQ(sim::xtensa::disassemble(insn), reference.at(pc)) << std::hex << pc;
        pc += static_cast<uint32_t>(insn.length);
    }
}

// Every register field and the ends of every immediate range.
TEST(Decoder, AgreesWithTheDisassemblerOnEveryFormAndRange) {
    if (!haveBinutils()) GTEST_SKIP() << "binutils-xtensa-lx106 is not installed";
    // The 0x400 bytes of filler give the backward references room: here lands at 0x40100400, so
    // here - 0x400 is the first byte of the image.
    std::string source = ".skip 0x400\nhere:\n";
    // l32r reaches back at most 256 KiB; the literal must lie below.
    source += "l32r a0, here - 0x400\nl32r a15, here - 4\n";
    // Takes r through 0, 5, 10 and 15 with the other operands derived from it, so the fields
    // differ within an instruction. For r = 5 the first two lines are mov.n a5, a10 and add.n a5,
    // a8, a10.
    for (int r = 0; r < 16; r += 5) {
        source += "mov.n a" + std::to_string(r) + ", a" + std::to_string(15 - r) + "\n";
        source += "add.n a" + std::to_string(r) + ", a" + std::to_string((r + 3) % 16) + ", a" + std::to_string(15 - r) + "\n";
        source += "callx0 a" + std::to_string(r) + "\n";
        source += "sub a" + std::to_string(r) + ", a" + std::to_string((r + 7) % 16) + ", a" + std::to_string(15 - r) + "\n";
        source += "and a" + std::to_string(15 - r) + ", a" + std::to_string(r) + ", a" + std::to_string((r + 9) % 16) + "\n";
    }
    // bgeu reaches from 128 bytes back to 127 forward of its pc + 4.
    source += "1: bgeu a0, a15, 1b + 4 - 128\n2: bgeu a15, a0, 2b + 4 + 127\n3: bgeu a12, a4, 3b + 4\n";
    for (int imm : {-1, 1, 7, 15}) source += "addi.n a3, a9, " + std::to_string(imm) + "\n";
    // Offsets are multiples of four up to 255 * 4 = 1020; the modulo only varies the target
    // register, for example 252 % 16 gives a12.
    for (int offset : {0, 4, 252, 256, 1020}) source += "l32i a" + std::to_string(offset % 16) + ", a13, " + std::to_string(offset) + "\n";
    for (int shift : {0, 1, 12, 15}) source += "srli a" + std::to_string(shift) + ", a" + std::to_string(15 - shift) + ", " + std::to_string(shift) + "\n";
    // Branches and jumps in both directions. The filler before far makes the forward distance
    // long, yet it must stay within what bnez can reach, so code added in between uses up that
    // margin.
    source += "bnez a2, here - 0x400 + 4\nbnez a14, far\nj here - 0x400\nj far\nbnez a1, here\n";
    source += ".skip 0x7A0\nfar:\nj far\n";
    const Bytes image = assemble(source);
    ASSERT_GT(image.size(), 0x400u) << "the assembler made nothing";
    const std::map<uint32_t, std::string> reference = objdump(image, kBase + 0x400);
    uint32_t pc = kBase + 0x400;
    int checked = 0;
    // Ends at the first address the listing leaves out or shows as data, which is how the filler
    // after the last branch stops the walk.
    while (reference.count(pc) && reference.at(pc).rfind(".byte", 0) != 0 && reference.at(pc) != "...") {
        sim::xtensa::Instruction insn = sim::xtensa::decode(pc, std::span(image).subspan(pc - kBase));
        ASSERT_NE(insn.op, sim::xtensa::Op::Unknown) << std::hex << pc << ": " << reference.at(pc);
        EXPECT_EQ(sim::xtensa::disassemble(insn), reference.at(pc)) << std::hex << pc;
        pc += static_cast<uint32_t>(insn.length);
        ++checked;
    }
    // Guards against a walk that ended early and compared next to nothing; the source has 43
    // instructions between here and the filler.
    EXPECT_GT(checked, 20);
}

// Every instruction of the core, each register field and immediate at its
// ends, decoded as the disassembler reads them; every one the decoder knows
// appears at least once.
TEST(Decoder, AgreesWithTheDisassemblerOnEveryInstructionOfTheCore) {
    if (!haveBinutils()) GTEST_SKIP() << "binutils-xtensa-lx106 is not installed";
    std::string source = "here:\n";
    // Two lines per operation with unlike register numbers in the three fields, so a decoder that
    // swaps or truncates a field prints different text.
    for (const char* rrr : {"and", "or", "xor", "add", "addx2", "addx4", "addx8", "sub", "subx2", "subx4", "subx8",
                            "moveqz", "movnez", "movltz", "movgez", "mull", "mul16u", "mul16s", "src", "add.n"})
        source += std::string(rrr) + " a1, a14, a7\n" + rrr + " a15, a0, a9\n";
    for (const char* rr : {"neg", "abs", "srl", "sra", "sll", "nsa", "nsau", "mov.n"})
        source += std::string(rr) + " a2, a13\n" + rr + " a15, a1\n";
    for (const char* r : {"ssr", "ssl", "ssa8l", "ssa8b", "jx", "callx0", "rsr.sar", "wsr.sar", "xsr.sar"})
        source += std::string(r) + " a9\n";
    source += "nop\nnop.n\nmemw\nret\nret.n\nssai 0\nssai 31\naddi.n a3, a9, -1\naddi.n a15, a0, 15\n";
    source += "rsil a2, 15\nrsil a15, 0\n";
    // -2048 and 2047 are the ends of the wide form. -33, -32, 95 and 96 lie on either side of the
    // narrow form's range, whose own ends follow in the movi.n line.
    for (int v : {-2048, -33, -32, -1, 0, 95, 96, 2047}) source += "movi a3, " + std::to_string(v) + "\n";
    for (int v : {-32, -1, 0, 95}) source += "movi.n a3, " + std::to_string(v) + "\n";
    for (int v : {-128, -1, 0, 127}) source += "addi a4, a5, " + std::to_string(v) + "\n";
    // The immediate is a signed byte times 256: -128 * 256 = -32768 and 127 * 256 = 32512.
    for (int v : {-32768, -256, 0, 32512}) source += "addmi a4, a5, " + std::to_string(v) + "\n";
    // 15 and 16 lie on either side of the step from a four-bit to a five-bit shift amount.
    for (int v : {1, 15, 16, 31}) source += "slli a6, a7, " + std::to_string(v) + "\nsrai a6, a7, " + std::to_string(v) + "\n";
    for (int v : {0, 15}) source += "srli a6, a7, " + std::to_string(v) + "\n";
    // Each pair is a shift and a width. Their sum may reach 32 but not pass it, as in 31 + 1, 16 +
    // 16 and 17 + 15.
    for (const char* e : {"0, 1", "31, 1", "4, 8", "16, 16", "17, 15"}) source += std::string("extui a8, a9, ") + e + "\n";
    for (const char* ls : {"l8ui", "s8i"}) source += std::string(ls) + " a1, a2, 0\n" + ls + " a1, a2, 255\n";
    // The largest offset grows with the access size: 255 for bytes, 255 * 2 = 510 here, 255 * 4 =
    // 1020 for words, and 15 * 4 = 60 for the narrow word forms.
    for (const char* ls : {"l16ui", "l16si", "s16i"}) source += std::string(ls) + " a1, a2, 0\n" + ls + " a1, a2, 510\n";
    for (const char* ls : {"l32i", "s32i"}) source += std::string(ls) + " a1, a2, 0\n" + ls + " a1, a2, 1020\n";
    for (const char* ls : {"l32i.n", "s32i.n"}) source += std::string(ls) + " a1, a2, 0\n" + ls + " a1, a2, 60\n";
    for (const char* bz : {"beqz", "bnez", "bltz", "bgez"}) source += std::string(bz) + " a3, here\n";
    // These branches can compare only with a fixed set of constants, so the values are picked from
    // that set and not from a range; the unsigned pair below has 32768 and 65536 in its set.
    for (const char* bi : {"beqi", "bnei", "blti", "bgei"})
        for (int v : {-1, 1, 10, 256}) source += std::string(bi) + " a4, " + std::to_string(v) + ", . + 40\n";
    for (const char* bu : {"bltui", "bgeui"})
        for (int v : {32768, 65536, 2, 256}) source += std::string(bu) + " a4, " + std::to_string(v) + ", . + 40\n";
    for (const char* bb : {"bnone", "beq", "blt", "bltu", "ball", "bbc", "bany", "bne", "bge", "bgeu", "bnall", "bbs"})
        source += std::string(bb) + " a5, a6, . + 40\n";
    for (const char* bb : {"bbci", "bbsi"}) source += std::string(bb) + " a5, 0, . + 40\n" + bb + " a5, 31, . + 40\n";
    // The narrow branches only go forward, from 0 to 63 bytes past their own address plus 4.
    source += "1: beqz.n a2, 1b + 4 + 63\n2: bnez.n a3, 2b + 4\n";
    source += "j here\ncall0 here\nl32r a7, here\n";
    const Bytes image = assemble(source);
    ASSERT_GT(image.size(), 200u) << "the assembler made nothing";
    const std::map<uint32_t, std::string> reference = objdump(image, kBase);
    std::set<sim::xtensa::Op> seen;
    uint32_t pc = kBase;
    // The image holds instructions alone, without filler or literals, so the walk covers it to the
    // last byte and each pc it reaches must be in the listing.
    while (pc < kBase + image.size()) {
        ASSERT_TRUE(reference.count(pc)) << std::hex << pc;
        const sim::xtensa::Instruction insn = sim::xtensa::decode(pc, std::span(image).subspan(pc - kBase));
        ASSERT_NE(insn.op, sim::xtensa::Op::Unknown) << std::hex << pc << ": " << reference.at(pc);
        EXPECT_EQ(sim::xtensa::disassemble(insn), reference.at(pc)) << std::hex << pc;
        seen.insert(insn.op);
        pc += static_cast<uint32_t>(insn.length);
    }
    // Relies on the operations being numbered from 0 up to Unknown. An operation added to the
    // decoder fails here until the source above has a line for it.
    for (int op = 0; op < static_cast<int>(sim::xtensa::Op::Unknown); ++op)
        EXPECT_TRUE(seen.count(static_cast<sim::xtensa::Op>(op))) << sim::xtensa::mnemonic(static_cast<sim::xtensa::Op>(op));
}

// What the compiler made of the module's programs, literals included: where
// the disassembler reads an instruction this core has, the decoder reads the
// same; anything else the decoder refuses.
TEST(Decoder, ReadsTheCompiledProgramsAsTheDisassemblerDoes) {
    if (!haveBinutils()) GTEST_SKIP() << "binutils-xtensa-lx106 is not installed";
    std::set<std::string> known;
    for (int op = 0; op < static_cast<int>(sim::xtensa::Op::Unknown); ++op)
        known.insert(sim::xtensa::mnemonic(static_cast<sim::xtensa::Op>(op)));
    for (const char* path : {PELORUS_MODULE_IMAGES "/flash_verifier.bin", PELORUS_MODULE_IMAGES "/sector_hasher.bin",
                             PELORUS_MODULE_IMAGES "/flash_copier.bin"}) {
        SCOPED_TRACE(path);
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in);
        const Bytes image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int decoded = 0;
        // The addresses come from the listing and not from decoded lengths, because literals lie
        // among the code and the decoder may refuse them.
        for (const auto& [pc, text] : objdump(image, kBase)) {
            const sim::xtensa::Instruction insn = sim::xtensa::decode(pc, std::span(image).subspan(pc - kBase));
            // An instruction without operands has no tab; find() then returns npos and substr()
            // keeps the whole text, as for ret.
            const std::string name = text.substr(0, text.find('\t'));
            if (!known.count(name)) {
                EXPECT_EQ(insn.op, sim::xtensa::Op::Unknown) << std::hex << pc << ": " << text;
                continue;
            }
            EXPECT_EQ(sim::xtensa::disassemble(insn), text) << std::hex << pc;
            ++decoded;
        }
        // An empty listing would pass the loop without a single comparison, so a minimum is
        // required for each image.
        EXPECT_GT(decoded, 50);
    }
}

}  // namespace
