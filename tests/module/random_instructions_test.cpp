// Random straight-line sequences of the core's register instructions, run
// from the same random registers (and shift amount) on the simulator and on
// QEMU's model of the core, the registers compared after. A difference is
// narrowed down to the first instruction after which the two disagree.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <sstream>
#include <vector>

#include "qemu_runner.h"
#include "sim/cpu.h"
#include "sim/protocol.h"
#include "sim/xtensa.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Registers = std::array<uint32_t, 16>;  // a0..a14, then SAR

constexpr uint32_t kBuffer = sim::kDramBase;  // a15 holds it throughout: the registers are stored there

// Encodings of the formats (field layout of the core's instruction words).
uint32_t rrr(int op2, int op1, int r, int s, int t) {
    return uint32_t(op2) << 20 | uint32_t(op1) << 16 | uint32_t(r) << 12 | uint32_t(s) << 8 | uint32_t(t) << 4;
}
uint32_t rri8(int op0, int r, int s, int t, int imm8) {
    return uint32_t(imm8 & 0xFF) << 16 | uint32_t(r) << 12 | uint32_t(s) << 8 | uint32_t(t) << 4 | uint32_t(op0);
}
uint32_t narrow(int op0, int r, int s, int t) { return uint32_t(r) << 12 | uint32_t(s) << 8 | uint32_t(t) << 4 | uint32_t(op0); }

struct Insn {
    uint32_t word;
    int length;
};

// One random register instruction writing a0..a14 (never a15, the buffer's
// address), reading any register; the shifts by SAR come right after the
// instruction that sets it, as the compiler emits them (ssr before a right
// shift, ssl before a left one). Their results for an amount outside that
// range (srl or sra by 32 and more, after wsr.sar) are not compared: QEMU
// leaves the value unshifted there, where the core's definition shifts it
// out, and no compiled code does it.
std::vector<Insn> randomInstructions(std::mt19937& rng) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    const int d = pick(15), s = pick(16), t = pick(16);
    switch (pick(16)) {
    case 0: {  // and or xor add addx2.. sub subx2..
        static constexpr int kOps[] = {1, 2, 3, 8, 9, 10, 11, 12, 13, 14, 15};
        return {{rrr(kOps[pick(11)], 0, d, s, t), 3}};
    }
    case 1: return {{rrr(6, 0, d, pick(2), t), 3}};                                   // neg, abs
    case 2: return {{rrr(8, 2, d, s, t), 3}};                                         // mull
    case 3: return {{rrr(12 + pick(2), 1, d, s, t), 3}};                              // mul16u, mul16s
    case 4: {  // ssr, ssa8l or ssai, then src, srl or sra; ssl or ssa8b, then sll (or src after ssa8b)
        const int setter = pick(5), sa = pick(32);
        const Insn set = setter == 4 ? Insn{rrr(4, 0, 4, sa & 15, sa >> 4), 3} : Insn{rrr(4, 0, setter, pick(16), 0), 3};
        const bool left = setter == 1 || setter == 3;
        const int op2 = left ? (setter == 3 && pick(2) ? 8 : 10) : (pick(3) == 0 ? 8 : 9 + 2 * pick(2));
        return {set, {rrr(op2, 1, d, op2 == 9 || op2 == 11 ? 0 : s, op2 == 10 ? 0 : t), 3}};
    }
    case 5: {  // slli (1..31), srai, srli
        const int kind = pick(3), sa = kind == 0 ? 1 + pick(31) : kind == 1 ? pick(32) : pick(16);
        if (kind == 0) return {{rrr((32 - sa) >> 4, 1, d, s, (32 - sa) & 15), 3}};
        if (kind == 1) return {{rrr(2 + (sa >> 4), 1, d, sa & 15, t), 3}};
        return {{rrr(4, 1, d, sa, t), 3}};
    }
    case 6: return {{rrr(8 + pick(4), 3, d, s, t), 3}};                               // moveqz movnez movltz movgez
    case 7: {                                                                       // extui
        const int shift = pick(32), width = 1 + pick(16);
        return {{rrr(width - 1, 4 + (shift >> 4), d, shift & 15, t), 3}};
    }
    case 8: return {{rrr(4, 0, pick(4), s, 0), 3}};                                   // ssr ssl ssa8l ssa8b
    case 9: { const int sa = pick(32); return {{rrr(4, 0, 4, sa & 15, sa >> 4), 3}}; } // ssai
    case 10: return {{rrr(4, 0, 14 + pick(2), s, d), 3}};                             // nsa nsau
    case 11: return {pick(2) ? Insn{rrr(0, 3, 0, 3, d), 3} : Insn{rrr(1, 3, 0, 3, t), 3}};  // rsr.sar, wsr.sar
    case 12: return {{rri8(2, 10, pick(16), d, pick(256)), 3}};                       // movi
    case 13: return {{rri8(2, 12 + pick(2), s, d, pick(256)), 3}};                    // addi, addmi
    case 14: return {pick(2) ? Insn{narrow(0xA, d, s, t), 2} : Insn{narrow(0xB, d, s, pick(16)), 2}};  // add.n, addi.n
    default: return {pick(2) ? Insn{narrow(0xD, 0, s, d), 2} : Insn{narrow(0xC, pick(16), d, pick(8)), 2}};  // mov.n, movi.n
    }
}

void put(Bytes& out, const Insn& insn) {
    for (int i = 0; i < insn.length; ++i) out.push_back(static_cast<uint8_t>(insn.word >> (8 * i)));
}

// The test program: a literal pool (send_packet, the start values of SAR and
// a0..a15), code that loads them, the sequence, then a0..a14 and SAR stored
// at the buffer and sent as one frame.
struct TestProgram {
    Bytes image;
    uint32_t entry;
};

TestProgram build(const Registers& start, uint32_t sar, const std::vector<Insn>& sequence) {
    Bytes image;
    auto word = [&](uint32_t v) { for (int i = 0; i < 4; ++i) image.push_back(static_cast<uint8_t>(v >> (8 * i))); };
    word(sim::kRomSendFrame);
    word(sar);
    for (int r = 0; r < 15; ++r) word(start[static_cast<size_t>(r)]);
    word(kBuffer);  // a15
    const uint32_t entry = sim::kIramBase + static_cast<uint32_t>(image.size());
    auto l32r = [&](int t, uint32_t literal_index) {
        const uint32_t pc = sim::kIramBase + static_cast<uint32_t>(image.size());
        const uint32_t literal = sim::kIramBase + 4 * literal_index;
        const uint32_t imm16 = (literal - ((pc + 3) & ~3u)) / 4 & 0xFFFF;
        put(image, {imm16 << 8 | uint32_t(t) << 4 | 1, 3});
    };
    l32r(0, 1);
    put(image, {rrr(1, 3, 0, 3, 0), 3});  // wsr.sar a0
    for (int r = 0; r < 16; ++r) l32r(r, 2 + static_cast<uint32_t>(r));
    for (const Insn& insn : sequence) put(image, insn);
    for (int r = 0; r < 15; ++r) put(image, {rri8(2, 6, 15, r, r), 3});  // s32i ar, a15, 4r
    put(image, {rrr(0, 3, 0, 3, 0), 3});    // rsr.sar a0
    put(image, {rri8(2, 6, 15, 0, 15), 3});  // s32i a0, a15, 60
    put(image, {narrow(0xD, 0, 15, 2), 2});  // mov.n a2, a15
    put(image, {rri8(2, 10, 0, 3, 64), 3});  // movi a3, 64
    l32r(0, 0);
    put(image, {rrr(0, 0, 0, 0, 0xC), 3});   // callx0 a0
    put(image, {0x3FFFCu << 6 | 0x6, 3});  // j .
    while (image.size() % 4) image.push_back(0);
    return {image, entry};
}

std::optional<Bytes> runOnSimulator(const TestProgram& program) {
    sim::NorFlash flash(sim::kSectorSize);
    sim::Ram ram;
    std::optional<Bytes> frame;
    sim::RomServices rom{flash, ram, [&](std::span<const uint8_t>, std::chrono::milliseconds) {}};
    ram.write(sim::kIramBase, program.image);
    const sim::RunResult result = sim::runProgram(program.entry, rom);
    Bytes registers;
    if (result.outcome != sim::RunResult::Hung || !ram.read(kBuffer, 64, registers)) return std::nullopt;
    return registers;
}

std::string describe(const Insn& insn) {
    Bytes bytes;
    put(bytes, insn);
    std::ostringstream text;
    text << sim::xtensa::disassemble(sim::xtensa::decode(0, bytes)) << " (bytes";
    for (uint8_t b : bytes) text << ' ' << std::hex << int(b);
    text << ")";
    return text.str();
}

TEST(RandomInstructions, LeaveTheRegistersAsQemusCoreDoes) {
    if (const std::string why = qemuMissing(); !why.empty()) GTEST_SKIP() << why;
    std::mt19937 rng(20261216);
    constexpr int kSequences = 60;
    constexpr size_t kLength = 40;
    for (int n = 0; n < kSequences; ++n) {
        Registers start{};
        for (uint32_t& r : start) r = rng() % 4 == 0 ? (rng() % 2 ? rng() % 64 : 0u - rng() % 64) : rng();
        const uint32_t sar = rng() % 33;
        std::vector<Insn> sequence;
        while (sequence.size() < kLength) {
            const std::vector<Insn> more = randomInstructions(rng);
            sequence.insert(sequence.end(), more.begin(), more.end());
        }
        const TestProgram program = build(start, sar, sequence);
        const std::optional<Bytes> simulated = runOnSimulator(program);
        const std::optional<Bytes> oracle = runOnQemu(program.image, program.entry);
        ASSERT_TRUE(simulated) << "sequence " << n << ": the simulator did not finish";
        ASSERT_TRUE(oracle) << "sequence " << n << ": QEMU did not finish";
        if (*simulated == *oracle) continue;
        // The shortest prefix that differs ends with the instruction to blame.
        for (size_t length = 1; length <= sequence.size(); ++length) {
            const std::vector<Insn> prefix(sequence.begin(), sequence.begin() + static_cast<long>(length));
            const TestProgram shorter = build(start, sar, prefix);
            if (runOnSimulator(shorter) != runOnQemu(shorter.image, shorter.entry)) {
                FAIL() << "sequence " << n << ": the simulator and QEMU disagree after instruction " << length << ", "
                       << describe(sequence[length - 1]);
            }
        }
        FAIL() << "sequence " << n << ": the simulator and QEMU disagree";
    }
}

}  // namespace
