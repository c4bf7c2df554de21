// What the module holds, asked of the simulated device: each copy named by
// the image it holds (from a folder named, or kept by an earlier update),
// whole or with an older firmware's tail after it, or an unknown firmware
// told by the length it seems to have and the MD5 of those bytes, which the
// test takes from the simulated flash itself; an erased copy; whether the
// copies agree. A module that does not answer, or whose programs do not,
// is told in words and let go with "WRUN".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kept/image_store.h"
#include "link/serialport.h"
#include "loader/session.h"
#include "loader/flash_verify.h"
#include "sim_fixture.h"
#include "temp_file.h"
#include "update/module_identity.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kCopy[2] = {0x001000, 0x101000};

const Bytes& imageA() {
    static const Bytes bytes = patternImage(300000, 1);
    return bytes;
}
const Bytes& imageB() {
    static const Bytes bytes = patternImage(200000, 2);
    return bytes;
}
// Known to no folder and no store.
const Bytes& imageUnknown() {
    static const Bytes bytes = patternImage(123457, 3);
    return bytes;
}
// Its last two sectors and a half are 0xFF, as a linker's padding leaves them:
// the copy's written part ends before the image's end.
const Bytes& imageErasedTail() {
    static const Bytes bytes = [] {
        Bytes b = patternImage(40000, 4);
        std::fill(b.end() - 10000, b.end(), 0xFF);
        return b;
    }();
    return bytes;
}

enum class Source { Folder, Store, Nowhere };

struct Written {
    const Bytes* image;     // null: nothing written
    const Bytes* over = nullptr;  // written after `image`, over its start
};

struct IdentityCase {
    const char* name;
    Written copies[2];
    Source source;  // where the known images are
    // Expected lines; "{md5 N}" stands for the MD5 of the N bytes at the copy, read from the simulated flash.
    const char* lines[3];
};

void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.name; }

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class ModuleIdentityTest : public SimLoaderTest, public ::testing::WithParamInterface<IdentityCase> {
protected:
    void write(const Written& written, uint32_t at) {
        if (written.image) {
            ASSERT_TRUE(device->writeFlash(at, *written.image));
        }
        if (written.over) {
            ASSERT_TRUE(device->writeFlash(at, padded(*written.over)));
        }
    }
    // As the loader leaves it: the last sector's rest erased.
    static Bytes padded(const Bytes& bytes) {
        Bytes out = bytes;
        out.resize((bytes.size() + 4095) / 4096 * 4096, 0xFF);
        return out;
    }
    // "{md5 N}" in `line` replaced by the MD5 of the N bytes of `copy` in the simulated flash.
    std::string expected(std::string line, int copy) const {
        const size_t at = line.find("{md5 ");
        if (at == std::string::npos) return line;
        const size_t end = line.find('}', at);
        const size_t length = std::stoul(line.substr(at + 5, end - at - 5));
        const Bytes flash = device->flash();
        return line.replace(at, end - at + 1, md5_text(md5_of(flash.data() + kCopy[copy], length)));
    }
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("pelorus-identify-" + std::to_string(::getpid()));
    void TearDown() override {
        std::filesystem::remove_all(folder);
        SimLoaderTest::TearDown();
    }
};

TEST_P(ModuleIdentityTest, NamesWhatEachCopyHolds) {
    const IdentityCase& c = GetParam();
    startDevice();
    for (int copy = 0; copy < 2; ++copy) ASSERT_NO_FATAL_FAILURE(write(c.copies[copy], kCopy[copy]));
    std::filesystem::create_directories(folder);
    const std::vector<std::pair<const Bytes*, const char*>> files = {
        {&imageA(), "wifi-a.bin"}, {&imageB(), "wifi-b.bin"}, {&imageErasedTail(), "wifi-tail.bin"}};
    std::vector<std::string> folders;
    if (c.source == Source::Folder) {
        for (const auto& [bytes, name] : files) writeFile(folder / name, *bytes);
        // Not a .bin: never taken, though it holds the unknown firmware.
        writeFile(folder / "unknown.txt", imageUnknown());
        folders.push_back(folder.string());
    } else if (c.source == Source::Store) {
        for (const auto& [bytes, name] : files) image_store_keep(*bytes, std::string("/releases/") + name);
    }

    RecordingFrontEnd front_end;
    ModuleIdentity identity;
    StdoutCapture capture;
    ASSERT_EQ(run_identify(device->slavePath(), folders, front_end, identity), IdentifyResult::Answered)
        << capture.text();
    EXPECT_TRUE(front_end.messages.empty()) << front_end.messages[0];
    const std::vector<std::string> lines = identity_lines(identity);
    ASSERT_EQ(lines.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lines[i], expected(c.lines[i], i < 2 ? i : 0)) << capture.text();
    // The module back to its firmware, the port free.
    EXPECT_TRUE(device->waitUntil([&] { return device->countDeviceCommand("WRUN") == 1; }, std::chrono::seconds(2)));
    EXPECT_EQ(serialport_is_connected(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ModuleIdentityTest,
    ::testing::Values(
        IdentityCase{"BothCopiesAKnownImage",
                     {{&imageA()}, {&imageA()}},
                     Source::Folder,
                     {"Копия 1 (0x001000): wifi-a.bin, целиком", "Копия 2 (0x101000): wifi-a.bin, целиком",
                      "Копии одинаковые"}},
        IdentityCase{"CopiesThatDiffer",
                     {{&imageB()}, {&imageA()}},
                     Source::Folder,
                     {"Копия 1 (0x001000): wifi-b.bin, целиком", "Копия 2 (0x101000): wifi-a.bin, целиком",
                      "Копии различаются"}},
        IdentityCase{"KeptByAnEarlierUpdate",
                     {{&imageA()}, {&imageB()}},
                     Source::Store,
                     {"Копия 1 (0x001000): wifi-a.bin, целиком", "Копия 2 (0x101000): wifi-b.bin, целиком",
                      "Копии различаются"}},
        // 123457 bytes end in the 31st sector: 126976 bytes seem used.
        IdentityCase{"AnUnknownFirmware",
                     {{&imageUnknown()}, {&imageUnknown()}},
                     Source::Folder,
                     {"Копия 1 (0x001000): неизвестная прошивка, 126976 байт, MD5 {md5 126976}",
                      "Копия 2 (0x101000): неизвестная прошивка, 126976 байт, MD5 {md5 126976}",
                      "Копии одинаковые"}},
        IdentityCase{"TheSameUnknownFirmwareWithNothingToMatch",
                     {{&imageA()}, {&imageUnknown()}},
                     Source::Nowhere,
                     {"Копия 1 (0x001000): неизвестная прошивка, 303104 байта, MD5 {md5 303104}",
                      "Копия 2 (0x101000): неизвестная прошивка, 126976 байт, MD5 {md5 126976}",
                      "Копии различаются"}},
        IdentityCase{"AnErasedCopy",
                     {{&imageA()}, {nullptr}},
                     Source::Folder,
                     {"Копия 1 (0x001000): wifi-a.bin, целиком", "Копия 2 (0x101000): стёрта, прошивки нет",
                      "Копии различаются"}},
        // B written over A: A's tail stays after B's sectors.
        IdentityCase{"AnOlderFirmwaresTailAfterTheImage",
                     {{&imageA(), &imageB()}, {&imageB()}},
                     Source::Folder,
                     {"Копия 1 (0x001000): wifi-b.bin, не целиком: после образа ещё 102400 байт (всего 303104 "
                      "байта, MD5 {md5 303104})",
                      "Копия 2 (0x101000): wifi-b.bin, целиком", "Копии различаются"}},
        IdentityCase{"AnImageWhoseOwnTailIsErased",
                     {{&imageErasedTail()}, {&imageErasedTail()}},
                     Source::Store,
                     {"Копия 1 (0x001000): wifi-tail.bin, целиком", "Копия 2 (0x101000): wifi-tail.bin, целиком",
                      "Копии одинаковые"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    void (*set)(sim::Faults&);
    IdentifyResult result;
    const char* message;  // its first line
    int wrun;             // "WRUN" sent after it
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class IdentifyFailure : public SimLoaderTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(IdentifyFailure, IsToldAndTheModuleLetGo) {
    const FailureCase& c = GetParam();
    sim::Options options;
    c.set(options.faults);
    startDevice(options);
    // Unknown firmware: its MD5 is asked of the flash verifier.
    ASSERT_TRUE(device->writeFlash(kCopy[0], imageUnknown()));
    RecordingFrontEnd front_end;
    ModuleIdentity identity;
    StdoutCapture capture;
    EXPECT_EQ(run_identify(device->slavePath(), {}, front_end, identity), c.result) << capture.text();
    ASSERT_EQ(front_end.messages.size(), 1u);
    EXPECT_EQ(front_end.messages[0].substr(0, front_end.messages[0].find('\n')), c.message);
    EXPECT_TRUE(device->waitUntil([&] { return device->countDeviceCommand("WRUN") == c.wrun; }, std::chrono::seconds(2)))
        << device->countDeviceCommand("WRUN");
    EXPECT_EQ(serialport_is_connected(), 0);
    EXPECT_EQ(front_end.position, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IdentifyFailure,
    ::testing::Values(
        FailureCase{"SilentLoader", [](sim::Faults& f) { f.silent_loader = true; }, IdentifyResult::NoSession,
                    kIdentifyNoSession, 0},
        FailureCase{"HasherNeverRuns", [](sim::Faults& f) { f.programs_never_run = true; },
                    IdentifyResult::ProgramSilent, kIdentifyProgramSilent, 1},
        FailureCase{"VerifierNeverRuns", [](sim::Faults& f) { f.never_run_program = 2; },
                    IdentifyResult::ProgramSilent, kIdentifyProgramSilent, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
