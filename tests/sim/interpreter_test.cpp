// The Xtensa decoder, checked against the binutils disassembler, and the
// interpreter running programs in RAM with the two ROM routines.
#include "sim/cpu.h"
#include "sim/protocol.h"
#include "sim/xtensa.h"
#include "tool_side.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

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

// --- The decoder against the binutils disassembler ------------------------

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    ::pclose(pipe);
    return out;
}

// The disassembler's text per address for a raw image loaded at kBase.
std::map<uint32_t, std::string> objdump(const Bytes& image, uint32_t start) {
    char path[] = "/tmp/sim-xtensa-XXXXXX";
    int fd = ::mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, image.data(), image.size()), static_cast<ssize_t>(image.size()));
    ::close(fd);
    char start_text[32];
    std::snprintf(start_text, sizeof start_text, "0x%x", start);
    const std::string listing = run(std::string(XTENSA_OBJDUMP) + " -D -b binary -m xtensa --adjust-vma=0x40100000 --start-address=" +
                                    start_text + " " + path);
    ::unlink(path);
    std::map<uint32_t, std::string> out;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        // "40100018:\tc1fcff        \tl32r\ta12, 0x40100008 (0x1)"
        size_t colon = line.find(":\t");
        if (colon == std::string::npos || colon != 8) continue;
        size_t tab = line.find('\t', colon + 2);
        if (tab == std::string::npos) continue;
        std::string insn = line.substr(tab + 1);
        if (size_t note = insn.find(" ("); note != std::string::npos) insn.erase(note);
        out[static_cast<uint32_t>(std::stoul(line.substr(0, 8), nullptr, 16))] = insn;
    }
    return out;
}

bool haveBinutils() { return ::access(XTENSA_OBJDUMP, X_OK) == 0 && ::access(XTENSA_AS, X_OK) == 0; }

TEST(Decoder, ReadsTheSettingsReaderAsTheDisassemblerDoes) {
    if (!haveBinutils()) GTEST_SKIP() << "binutils-xtensa-lx106 is not installed";
    const Bytes& program = settingsReaderProgram();
    const std::map<uint32_t, std::string> reference = objdump(program, 0x40100018);
    ASSERT_FALSE(reference.empty());
    uint32_t pc = 0x40100018;
    while (pc < 0x40100042) {
        sim::xtensa::Instruction insn = sim::xtensa::decode(pc, std::span(program).subspan(pc - kBase));
        ASSERT_NE(insn.op, sim::xtensa::Op::Unknown) << std::hex << pc;
        ASSERT_TRUE(reference.count(pc)) << std::hex << pc;
        EXPECT_EQ(sim::xtensa::disassemble(insn), reference.at(pc)) << std::hex << pc;
        pc += static_cast<uint32_t>(insn.length);
    }
}

// Assembles `source` (one instruction per line) and returns the raw bytes.
Bytes assemble(const std::string& source) {
    char dir[] = "/tmp/sim-as-XXXXXX";
    if (!::mkdtemp(dir)) return {};
    const std::string base(dir);
    {
        std::ofstream s(base + "/t.S");
        s << ".text\n.align 4\n" << source << "\n";
    }
    run(std::string(XTENSA_AS) + " --no-transform -o " + base + "/t.o " + base + "/t.S 2>&1");
    run(std::string(XTENSA_OBJCOPY) + " -O binary " + base + "/t.o " + base + "/t.bin");
    std::ifstream in(base + "/t.bin", std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    run("rm -rf " + base);
    return bytes;
}

// Every register field and the ends of every immediate range.
TEST(Decoder, AgreesWithTheDisassemblerOnEveryFormAndRange) {
    if (!haveBinutils()) GTEST_SKIP() << "binutils-xtensa-lx106 is not installed";
    std::string source = ".skip 0x400\nhere:\n";
    // l32r reaches back at most 256 KiB; the literal must lie below.
    source += "l32r a0, here - 0x400\nl32r a15, here - 4\n";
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
    for (int offset : {0, 4, 252, 256, 1020}) source += "l32i a" + std::to_string(offset % 16) + ", a13, " + std::to_string(offset) + "\n";
    for (int shift : {0, 1, 12, 15}) source += "srli a" + std::to_string(shift) + ", a" + std::to_string(15 - shift) + ", " + std::to_string(shift) + "\n";
    source += "bnez a2, here - 0x400 + 4\nbnez a14, far\nj here - 0x400\nj far\nbnez a1, here\n";
    source += ".skip 0x7A0\nfar:\nj far\n";
    const Bytes image = assemble(source);
    ASSERT_GT(image.size(), 0x400u) << "the assembler made nothing";
    const std::map<uint32_t, std::string> reference = objdump(image, kBase + 0x400);
    uint32_t pc = kBase + 0x400;
    int checked = 0;
    while (reference.count(pc) && reference.at(pc).rfind(".byte", 0) != 0 && reference.at(pc) != "...") {
        sim::xtensa::Instruction insn = sim::xtensa::decode(pc, std::span(image).subspan(pc - kBase));
        ASSERT_NE(insn.op, sim::xtensa::Op::Unknown) << std::hex << pc << ": " << reference.at(pc);
        EXPECT_EQ(sim::xtensa::disassemble(insn), reference.at(pc)) << std::hex << pc;
        pc += static_cast<uint32_t>(insn.length);
        ++checked;
    }
    EXPECT_GT(checked, 20);
}

// Every instruction of the core, each register field and immediate at its
// ends, decoded as the disassembler reads them; every one the decoder knows
// appears at least once.
TEST(Decoder, AgreesWithTheDisassemblerOnEveryInstructionOfTheCore) {
    if (!haveBinutils()) GTEST_SKIP() << "binutils-xtensa-lx106 is not installed";
    std::string source = "here:\n";
    for (const char* rrr : {"and", "or", "xor", "add", "addx2", "addx4", "addx8", "sub", "subx2", "subx4", "subx8",
                            "moveqz", "movnez", "movltz", "movgez", "mull", "mul16u", "mul16s", "src", "add.n"})
        source += std::string(rrr) + " a1, a14, a7\n" + rrr + " a15, a0, a9\n";
    for (const char* rr : {"neg", "abs", "srl", "sra", "sll", "nsa", "nsau", "mov.n"})
        source += std::string(rr) + " a2, a13\n" + rr + " a15, a1\n";
    for (const char* r : {"ssr", "ssl", "ssa8l", "ssa8b", "jx", "callx0", "rsr.sar", "wsr.sar", "xsr.sar"})
        source += std::string(r) + " a9\n";
    source += "nop\nnop.n\nmemw\nret\nret.n\nssai 0\nssai 31\naddi.n a3, a9, -1\naddi.n a15, a0, 15\n";
    for (int v : {-2048, -33, -32, -1, 0, 95, 96, 2047}) source += "movi a3, " + std::to_string(v) + "\n";
    for (int v : {-32, -1, 0, 95}) source += "movi.n a3, " + std::to_string(v) + "\n";
    for (int v : {-128, -1, 0, 127}) source += "addi a4, a5, " + std::to_string(v) + "\n";
    for (int v : {-32768, -256, 0, 32512}) source += "addmi a4, a5, " + std::to_string(v) + "\n";
    for (int v : {1, 15, 16, 31}) source += "slli a6, a7, " + std::to_string(v) + "\nsrai a6, a7, " + std::to_string(v) + "\n";
    for (int v : {0, 15}) source += "srli a6, a7, " + std::to_string(v) + "\n";
    for (const char* e : {"0, 1", "31, 1", "4, 8", "16, 16", "17, 15"}) source += std::string("extui a8, a9, ") + e + "\n";
    for (const char* ls : {"l8ui", "s8i"}) source += std::string(ls) + " a1, a2, 0\n" + ls + " a1, a2, 255\n";
    for (const char* ls : {"l16ui", "l16si", "s16i"}) source += std::string(ls) + " a1, a2, 0\n" + ls + " a1, a2, 510\n";
    for (const char* ls : {"l32i", "s32i"}) source += std::string(ls) + " a1, a2, 0\n" + ls + " a1, a2, 1020\n";
    for (const char* ls : {"l32i.n", "s32i.n"}) source += std::string(ls) + " a1, a2, 0\n" + ls + " a1, a2, 60\n";
    for (const char* bz : {"beqz", "bnez", "bltz", "bgez"}) source += std::string(bz) + " a3, here\n";
    for (const char* bi : {"beqi", "bnei", "blti", "bgei"})
        for (int v : {-1, 1, 10, 256}) source += std::string(bi) + " a4, " + std::to_string(v) + ", . + 40\n";
    for (const char* bu : {"bltui", "bgeui"})
        for (int v : {32768, 65536, 2, 256}) source += std::string(bu) + " a4, " + std::to_string(v) + ", . + 40\n";
    for (const char* bb : {"bnone", "beq", "blt", "bltu", "ball", "bbc", "bany", "bne", "bge", "bgeu", "bnall", "bbs"})
        source += std::string(bb) + " a5, a6, . + 40\n";
    for (const char* bb : {"bbci", "bbsi"}) source += std::string(bb) + " a5, 0, . + 40\n" + bb + " a5, 31, . + 40\n";
    source += "1: beqz.n a2, 1b + 4 + 63\n2: bnez.n a3, 2b + 4\n";
    source += "j here\ncall0 here\nl32r a7, here\n";
    const Bytes image = assemble(source);
    ASSERT_GT(image.size(), 200u) << "the assembler made nothing";
    const std::map<uint32_t, std::string> reference = objdump(image, kBase);
    std::set<sim::xtensa::Op> seen;
    uint32_t pc = kBase;
    while (pc < kBase + image.size()) {
        ASSERT_TRUE(reference.count(pc)) << std::hex << pc;
        const sim::xtensa::Instruction insn = sim::xtensa::decode(pc, std::span(image).subspan(pc - kBase));
        ASSERT_NE(insn.op, sim::xtensa::Op::Unknown) << std::hex << pc << ": " << reference.at(pc);
        EXPECT_EQ(sim::xtensa::disassemble(insn), reference.at(pc)) << std::hex << pc;
        seen.insert(insn.op);
        pc += static_cast<uint32_t>(insn.length);
    }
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
        for (const auto& [pc, text] : objdump(image, kBase)) {
            const sim::xtensa::Instruction insn = sim::xtensa::decode(pc, std::span(image).subspan(pc - kBase));
            const std::string name = text.substr(0, text.find('\t'));
            if (!known.count(name)) {
                EXPECT_EQ(insn.op, sim::xtensa::Op::Unknown) << std::hex << pc << ": " << text;
                continue;
            }
            EXPECT_EQ(sim::xtensa::disassemble(insn), text) << std::hex << pc;
            ++decoded;
        }
        EXPECT_GT(decoded, 50);
    }
}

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
