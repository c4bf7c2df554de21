// The interpreter running programs in RAM with the ROM's routines: the
// settings reader, faults with where and why, the step limit, the call0
// convention around ROM calls, the flash routines' strictness.
#include "binutils.h"
#include "sim/cpu.h"
#include "sim/protocol.h"
#include "sim/xtensa.h"
#include "tool_side.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

constexpr uint32_t kBase = 0x40100000;

struct Program {
    sim::NorFlash flash{sim::kFlashSize};
    sim::Ram ram;
    std::vector<Bytes> frames;  // raw bytes handed to the line, one entry per send
    sim::RomServices rom{flash, ram, [this](std::span<const uint8_t> bytes, std::chrono::milliseconds) { frames.emplace_back(bytes.begin(), bytes.end()); }};

    sim::RunResult run(const Bytes& code, uint32_t entry, uint64_t step_limit = sim::kDefaultStepLimit) {
        EXPECT_TRUE(ram.write(kBase, code));
        return sim::runProgram(entry, rom, step_limit);
    }
};

// --- The settings reader --------------------------------------------------

struct SectorCase {
    const char* name;
    Bytes sector;  // 1024 bytes
};

Bytes jsonSector(const std::string& json) {
    Bytes s = text(json);
    s.push_back(0);
    s.resize(1024, 0xFF);
    return s;
}

class ReaderTest : public ::testing::TestWithParam<SectorCase> {};

TEST_P(ReaderTest, SendsExactlyTheSectorAsOneFrameThenWaitsForEver) {
    Program p;
    const Bytes& sector = GetParam().sector;
    ASSERT_TRUE(p.flash.overwrite(sim::kSettingsSector, sector));
    // Flash around the sector must not leak into the reply.
    ASSERT_TRUE(p.flash.overwrite(sim::kSettingsSector - 4, Bytes(4, 0x11)));
    ASSERT_TRUE(p.flash.overwrite(sim::kSettingsSector + 1024, Bytes(4, 0x22)));

    sim::RunResult result = p.run(settingsReaderProgram(), 0x40100018);
    EXPECT_EQ(result.outcome, sim::RunResult::Hung) << result.text;
    EXPECT_EQ(result.text, "program waits for ever at 0x4010003F");
    ASSERT_EQ(p.frames.size(), 1u);
    Bytes expected{0xC0};
    const Bytes body = slipEscaped(sector);
    expected.insert(expected.end(), body.begin(), body.end());
    expected.push_back(0xC0);
    EXPECT_EQ(p.frames[0], expected);
    // The sector also sits in the RAM buffer the program used.
    Bytes buffer;
    ASSERT_TRUE(p.ram.read(0x3FFE8000, 1024, buffer));
    EXPECT_EQ(buffer, sector);
}

Bytes specialsSector() {
    Bytes s(1024);
    for (size_t i = 0; i < s.size(); ++i) s[i] = i % 2 ? 0xC0 : 0xDB;
    return s;
}

INSTANTIATE_TEST_SUITE_P(Sectors, ReaderTest,
                         ::testing::Values(SectorCase{"Json", jsonSector(R"({"ssid":"home","channel":6})")},
                                           SectorCase{"Erased", Bytes(1024, 0xFF)},
                                           SectorCase{"NoZeroByte", Bytes(1024, 'a')},
                                           SectorCase{"SlipSpecials", specialsSector()}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Faults ---------------------------------------------------------------

struct FaultCase {
    const char* name;
    Bytes code;  // loaded at kBase
    uint32_t entry;
    const char* text;  // expected in the fault text
};

class ProgramFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ProgramFaultTest, EndsInAFaultThatSaysWhereAndWhy) {
    Program p;
    const FaultCase& c = GetParam();
    sim::RunResult result = p.run(c.code, c.entry);
    EXPECT_EQ(result.outcome, sim::RunResult::Faulted);
    EXPECT_NE(result.text.find(c.text), std::string::npos) << result.text;
    EXPECT_TRUE(p.frames.empty());
}

// Literal words first (as the reader has them), code at kBase + 8.
Bytes withLiterals(std::initializer_list<uint32_t> literals, const Bytes& code) { return concat(words(literals), code); }

// At kBase + 16, after four literals: a2, a3, a4 := the first three, call the fourth.
const Bytes kCallWithThreeArguments = {0x21, 0xFC, 0xFF, 0x31, 0xFC, 0xFF, 0x41, 0xFC, 0xFF, 0x51, 0xFC, 0xFF, 0xC0, 0x05, 0x00};

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramFaultTest,
    ::testing::Values(
        // Instructions of options this core does not have: the 32-bit
        // division (quou a2, a3, a4), loops (loop a2), register windows
        // (entry a1, 16), and the illegal instruction itself.
        FaultCase{"Quou", Bytes{0x40, 0x23, 0xC2}, kBase, "unsupported instruction at 0x40100000 (bytes 40 23 c2)"},
        FaultCase{"Loop", Bytes{0x76, 0x82, 0x00}, kBase, "unsupported instruction at 0x40100000 (bytes 76 82 00)"},
        FaultCase{"Entry", Bytes{0x36, 0x41, 0x00}, kBase, "unsupported instruction at 0x40100000 (bytes 36 41 00)"},
        FaultCase{"Ill", Bytes{0x00, 0x00, 0x00}, kBase, "unsupported instruction at 0x40100000 (bytes 00 00 00)"},
        // A program that returns from its entry goes back into the ROM loader.
        FaultCase{"ReturnsIntoTheRom", Bytes{0x0D, 0xF0}, kBase, "no code at 0x40001000"},
        FaultCase{"L32iOutsideRam", Bytes{0x22, 0x23, 0x00}, kBase, "l32i at 0x40100000 reads 0x00000000, outside RAM"},
        // l32r a2 with the lowest offset: 256 KiB below IRAM, outside RAM.
        FaultCase{"L32rOutsideRam", Bytes{0x21, 0x00, 0x00}, kBase, "l32r at 0x40100000 reads 0x400C0000, outside RAM"},
        // Instruction RAM takes whole words only: s8i a2, a3, 0 and l16ui
        // a2, a3, 0 with a3 pointing into it (l32r a3 from the literal).
        FaultCase{"ByteStoreIntoInstructionRam", withLiterals({kBase + 0x20, 0}, {0x31, 0xFE, 0xFF, 0x22, 0x43, 0x00}),
                  kBase + 8, "s8i at 0x4010000B writes 0x40100020: instruction RAM takes whole words only"},
        FaultCase{"HalfWordLoadFromInstructionRam", withLiterals({kBase + 0x22, 0}, {0x31, 0xFE, 0xFF, 0x22, 0x13, 0x00}),
                  kBase + 8, "l16ui at 0x4010000B reads 0x40100022: instruction RAM takes whole words only"},
        FaultCase{"UnalignedWordLoad", withLiterals({0x3FFE8002, 0}, {0x31, 0xFE, 0xFF, 0x22, 0x23, 0x00}),
                  kBase + 8, "l32i at 0x4010000B reads 0x3FFE8002, not aligned"},
        // s32i a2, a3, 0 into the ROM's data; a stack 5 KiB deep (addmi a1,
        // a1, -5120; s32i.n a0, a1, 0) reaches it from below the ROM's stack.
        FaultCase{"StoreIntoTheRomsData", withLiterals({0x3FFFC000, 0}, {0x31, 0xFE, 0xFF, 0x22, 0x63, 0x00}),
                  kBase + 8, "s32i at 0x4010000B writes 0x3FFFC000: the ROM's own data"},
        FaultCase{"FlashReadIntoTheRomsData", withLiterals({0, 0x3FFFEB30, 16, sim::kRomReadFlash}, kCallWithThreeArguments),
                  kBase + 16, "flash read into 0x3FFFEB30 (16 bytes) is the ROM's own data"},
        FaultCase{"StackTooDeep", Bytes{0x12, 0xD1, 0xEC, 0x09, 0x01}, kBase,
                  "s32i.n at 0x40100003 writes 0x3FFFEB00: the ROM's own data"},
        // l32r a5, [kBase]; callx0 a5 to an address that is neither RAM nor a known routine.
        FaultCase{"CallUnknown", withLiterals({0x40000000, 0}, {0x51, 0xFE, 0xFF, 0xC0, 0x05, 0x00}), kBase + 8,
                  "callx0 at 0x4010000B to unknown address 0x40000000"},
        // j to the end of IRAM, where no code is.
        FaultCase{"RunsOutOfRam", Bytes{0x06, 0xFF, 0x1F}, kBase, "no code at 0x40108000"},
        // Read flash with a length running past the flash end.
        FaultCase{"FlashReadPastEnd", withLiterals({0x3FFC00, 0x3FFE8000, 0x800, sim::kRomReadFlash},
                                                   {0x21, 0xFC, 0xFF, 0x31, 0xFC, 0xFF, 0x41, 0xFC, 0xFF, 0x51, 0xFC, 0xFF,
                                                    0xC0, 0x05, 0x00}),
                  kBase + 16, "flash read of 2048 bytes at 0x003FFC00 is outside the flash"},
        // Send from an address outside RAM.
        FaultCase{"SendOutsideRam", withLiterals({0x50000000, 16, sim::kRomSendFrame, 0},
                                                 {0x21, 0xFC, 0xFF, 0x31, 0xFC, 0xFF, 0x41, 0xFC, 0xFF, 0xC0, 0x04, 0x00}),
                  kBase + 16, "send of 16 bytes from 0x50000000 is outside RAM"},
        // The ROM's MD5 routines: a context that MD5Init did not set up, or one
        // in instruction RAM, which the ROM cannot reach byte by byte.
        FaultCase{"Md5UpdateWithoutInit", withLiterals({0x3FFE9000, 0x3FFE8000, 16, sim::kRomMd5Update}, kCallWithThreeArguments),
                  kBase + 16, "MD5Update: the context at 0x3FFE9000 was not set up by MD5Init"},
        FaultCase{"Md5FinalWithoutInit", withLiterals({0x3FFE9080, 0x3FFE9000, 0, sim::kRomMd5Final}, kCallWithThreeArguments),
                  kBase + 16, "MD5Final: the context at 0x3FFE9000 was not set up by MD5Init"},
        FaultCase{"Md5ContextInInstructionRam", withLiterals({0x40100100, 0, 0, sim::kRomMd5Init}, kCallWithThreeArguments),
                  kBase + 16, "MD5Init: the context at 0x40100100 is not in data RAM"},
        FaultCase{"EntryOutsideRam", Bytes{0x06, 0xFF, 0xFF}, 0x40000000, "no code at 0x40000000"},
        // Data RAM holds no code the module can run.
        FaultCase{"CodeInDataRam", Bytes{}, sim::kDramBase, "code in data RAM at 0x3FFE8000 is not executable"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Interpreter, ALoopWithoutEndIsTakenAsHungAtTheStepLimit) {
    Program p;
    // loop: addi.n a2, a2, 1; j loop
    sim::RunResult result = p.run(Bytes{0x1B, 0x22, 0x86, 0xFE, 0xFF}, kBase, 1000);
    EXPECT_EQ(result.outcome, sim::RunResult::StepLimit);
    EXPECT_EQ(result.steps, 1000u);
}

// A loop that only calls a ROM routine is bounded too: the routine's own
// work over the bytes counts toward the limit, so 1000 steps send 4 KiB
// frames some fifteen times, not once per five instructions.
TEST(Interpreter, ARoutineCalledInALoopCountsItsBytesTowardTheStepLimit) {
    Program p;
    const Bytes code = withLiterals({0x3FFE8000, 4096, sim::kRomSendFrame, 0},
                                    {
                                        0x21, 0xFC, 0xFF,  // 0x10: loop: l32r a2, [0x00] buffer
                                        0x31, 0xFC, 0xFF,  // 0x13: l32r a3, [0x04] = 4096
                                        0x41, 0xFC, 0xFF,  // 0x16: l32r a4, [0x08] send routine
                                        0xC0, 0x04, 0x00,  // 0x19: callx0 a4
                                        0x06, 0xFC, 0xFF,  // 0x1C: j loop (0x10)
                                    });
    sim::RunResult result = p.run(code, kBase + 0x10, 1000);
    EXPECT_EQ(result.outcome, sim::RunResult::StepLimit) << result.text;
    EXPECT_EQ(result.steps, 1000u);
    EXPECT_EQ(result.text, "program still running after 1000 steps, at 0x4010001C");
    EXPECT_GT(p.frames.size(), 1u);
    EXPECT_LE(p.frames.size(), 1000 / (4096 / sim::kRomBytesPerStep) + 1);
}

// A loop sums 5 + 4 + 3 + 2 + 1 into a13; the program then sends that many
// bytes of a known buffer, so the frame's length shows the sum.
TEST(Interpreter, ArithmeticAndBranchesComputeWhatTheyShould) {
    Program p;
    const Bytes code = withLiterals({5, 0x3FFE8000, sim::kRomSendFrame, 0},
                                    {
                                        0xC1, 0xFC, 0xFF,  // 0x10: l32r a12, [0x00] = 5
                                        0xD1, 0xFE, 0xFF,  // 0x13: l32r a13, [0x0C] = 0
                                        0xDA, 0xDC,        // 0x16: loop: add.n a13, a12, a13
                                        0x0B, 0xCC,        // 0x18: addi.n a12, a12, -1
                                        0x56, 0x8C, 0xFF,  // 0x1A: bnez a12, loop (0x16)
                                        0x21, 0xF9, 0xFF,  // 0x1D: l32r a2, [0x04] buffer
                                        0x3D, 0x0D,        // 0x20: mov.n a3, a13
                                        0x41, 0xF9, 0xFF,  // 0x22: l32r a4, [0x08] send routine
                                        0xC0, 0x04, 0x00,  // 0x25: callx0 a4
                                        0x06, 0xFF, 0xFF,  // 0x28: j 0x28
                                    });
    ASSERT_TRUE(p.ram.write(0x3FFE8000, text("abcdefghijklmnopq")));
    sim::RunResult result = p.run(code, kBase + 0x10);
    ASSERT_EQ(result.outcome, sim::RunResult::Hung) << result.text;
    EXPECT_EQ(result.text, "program waits for ever at 0x40100028");
    ASSERT_EQ(p.frames.size(), 1u);
    EXPECT_EQ(p.frames[0], concat(concat(Bytes{0xC0}, text("abcdefghijklmno")), Bytes{0xC0}));  // 15 bytes
}

// The buffer address is kept in register `keep` across a call of the send
// routine and used again for a second send. Under the call0 convention the
// routine may change a2..a11 (and does); a12..a15 survive.
class KeptRegisterTest : public ::testing::TestWithParam<int> {};

TEST_P(KeptRegisterTest, SurvivesARomCallOnlyInA12ToA15) {
    const uint8_t keep = static_cast<uint8_t>(GetParam());
    Program p;
    const Bytes code = withLiterals({0x3FFE8000, 4, sim::kRomSendFrame, 0},
                                    {
                                        static_cast<uint8_t>(keep << 4 | 1), 0xFC, 0xFF,  // 0x10: l32r aK, [0x00] buffer
                                        0x2D, keep,                                        // 0x13: mov.n a2, aK
                                        0x31, 0xFB, 0xFF,                                  // 0x15: l32r a3, [0x04] = 4
                                        0x41, 0xFC, 0xFF,                                  // 0x18: l32r a4, [0x08] send routine
                                        0xC0, 0x04, 0x00,                                  // 0x1B: callx0 a4
                                        0x2D, keep,                                        // 0x1E: mov.n a2, aK
                                        0x31, 0xF9, 0xFF,                                  // 0x20: l32r a3, [0x04]
                                        0x41, 0xF9, 0xFF,                                  // 0x23: l32r a4, [0x08]
                                        0xC0, 0x04, 0x00,                                  // 0x26: callx0 a4
                                        0x06, 0xFF, 0xFF,                                  // 0x29: j 0x29
                                    });
    ASSERT_TRUE(p.ram.write(0x3FFE8000, text("abcd")));
    sim::RunResult result = p.run(code, kBase + 0x10);
    const Bytes frame = concat(concat(Bytes{0xC0}, text("abcd")), Bytes{0xC0});
    if (keep >= 12) {
        EXPECT_EQ(result.outcome, sim::RunResult::Hung) << result.text;
        EXPECT_EQ(p.frames, (std::vector<Bytes>{frame, frame}));
    } else {
        EXPECT_EQ(result.outcome, sim::RunResult::Faulted);
        EXPECT_NE(result.text.find("is outside RAM"), std::string::npos) << result.text;
        EXPECT_EQ(p.frames, std::vector<Bytes>{frame});
    }
}

INSTANTIATE_TEST_SUITE_P(Registers, KeptRegisterTest, ::testing::Values(5, 11, 12, 15));

// The ROM keeps its MD5 state in the context: a program that writes over it
// between the calls would get a wrong digest on the module.
TEST(Interpreter, AnMd5ContextOverwrittenBetweenCallsIsAFault) {
    if (!haveBinutils()) GTEST_SKIP() << "binutils-xtensa-lx106 is not installed";
    const Bytes program = assemble(
        "context: .word 0x3FFE9000\ninit: .word 0x40009818\nfour: .word 4\nzero: .word 0\n"
        "read: .word 0x40004B1C\nupdate: .word 0x40009834\n"
        "l32r a2, context\nl32r a0, init\ncallx0 a0\n"
        "l32r a2, zero\nl32r a3, context\nl32r a4, four\nl32r a0, read\ncallx0 a0\n"
        "l32r a2, context\nl32r a3, context\nl32r a4, four\nl32r a0, update\ncallx0 a0\n"
        "1: j 1b\n");
    ASSERT_GT(program.size(), 24u);
    Program p;
    sim::RunResult result = p.run(program, kBase + 24);
    EXPECT_EQ(result.outcome, sim::RunResult::Faulted);
    EXPECT_EQ(result.text, "MD5Update: the context at 0x3FFE9000 was overwritten by the program");
}

// The ROM's flash routines as strict as NOR flash: a write only clears
// bits, so a sector that held data keeps the AND of old and new unless it
// was erased first; reads and writes take whole words only.
TEST(Interpreter, FlashWritesNeedTheirSectorErasedFirst) {
    if (!haveBinutils()) GTEST_SKIP() << "binutils-xtensa-lx106 is not installed";
    const std::string literals =
        "buffer: .word 0x3FFE8000\nflash: .word 0x2000\nsector: .word 2\nlength: .word 8\n"
        "erase: .word 0x40004A00\nwrite: .word 0x40004A4C\nunlock: .word 0x40004878\nodd: .word 6\n";
    const std::string write = "l32r a2, flash\nl32r a3, buffer\nl32r a4, length\nl32r a0, write\ncallx0 a0\nmov.n a12, a2\n";
    const struct {
        const char* name;
        std::string code;
        uint32_t result;  // a2 after the write (kept in a12)
        Bytes flash;      // the 8 bytes at 0x2000 afterwards
    } cases[] = {
        {"erased first", "l32r a0, unlock\ncallx0 a0\nl32r a2, sector\nl32r a0, erase\ncallx0 a0\n" + write, 0,
         {0x0F, 0xF0, 0x33, 0xCC, 0x00, 0xFF, 0x5A, 0xA5}},
        {"not erased", write, 0, {0x0A, 0x50, 0x12, 0x48, 0x00, 0x5A, 0x5A, 0x00}},
        {"length not whole words", "l32r a2, flash\nl32r a3, buffer\nl32r a4, odd\nl32r a0, write\ncallx0 a0\nmov.n a12, a2\n",
         1, Bytes(8, 0x5A)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Program p;
        ASSERT_TRUE(p.flash.overwrite(0x2000, Bytes(8, 0x5A)));
        ASSERT_TRUE(p.ram.write(0x3FFE8000, Bytes{0x0F, 0xF0, 0x33, 0xCC, 0x00, 0xFF, 0x5A, 0xA5}));
        const Bytes program = assemble(literals + c.code + "1: j 1b\n");
        ASSERT_GT(program.size(), 32u);
        sim::RunResult result = p.run(program, kBase + 32);
        ASSERT_EQ(result.outcome, sim::RunResult::Hung) << result.text;
        Bytes now;
        ASSERT_TRUE(p.flash.read(0x2000, 8, now));
        EXPECT_EQ(now, c.flash);
    }
}

}  // namespace
