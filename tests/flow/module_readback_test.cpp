// A copy of the module's firmware read back, end to end against the
// simulated device: the file holds the copy up to its last sector not
// erased, whatever the line loses on the way; failures leave no file (and
// no ".part" beside it) and say in words what happened; a copy read back is
// the base of a later difference update like any .bin beside the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "loader/flash_verify.h"
#include "loader/session.h"
#include "program_builds.h"
#include "sim_fixture.h"
#include "temp_file.h"
#include "update/fast_update.h"
#include "update/module_readback.h"
#include "update/update_stage.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

constexpr uint32_t kFirst = 0x001000;
constexpr uint32_t kSecond = 0x101000;

Bytes randomBytes(size_t size) {
    Bytes bytes(size);
    std::mt19937 generator(7);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(generator());
    return bytes;
}

// An image with erased stretches inside it (whole sectors of 0xFF) and
// long runs, as a firmware's padding and tables have.
Bytes sparseImage() {
    Bytes bytes = patternImage(200000, 3);
    std::fill(bytes.begin() + 4096 * 10, bytes.begin() + 4096 * 14, 0xFF);
    std::fill(bytes.begin() + 100000, bytes.begin() + 150000, 0x00);
    return bytes;
}

// `image` as the file must hold it: padded with erased bytes to its sector's end.
Bytes padded(Bytes image) {
    image.resize((image.size() + 4095) / 4096 * 4096, 0xFF);
    return image;
}

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stage lines, as the windows and the command line get them.
class StagedFrontEnd : public RecordingFrontEnd {
public:
    LoaderProgress* progress() override { return &stage_; }
    std::vector<std::string> lines;

private:
    StageProgress stage_{UpdateKind::Fast, 0, this, [this](const std::string& line) { lines.push_back(line); }};
};

class ModuleReadback : public SimLoaderTest {
protected:
    void start(const sim::Faults& faults = {}) {
        sim::Options options;
        options.faults = faults;
        startDevice(options);
    }
    ReadbackOutcome read(int copy, const std::string& file, RecordingFrontEnd& front_end) {
        StdoutCapture capture;
        const ReadbackOutcome outcome = run_module_readback(device->slavePath(), copy, file, front_end);
        log = capture.text();
        return outcome;
    }
    std::string message(const RecordingFrontEnd& front_end) const {
        return front_end.messages.empty() ? "" : front_end.messages.back();
    }
    TempFile folder_file{Bytes{}, "place"};
    fs::path folder = fs::path(folder_file.path()).parent_path();
    fs::path file = folder / "module.bin";
    std::string log;
};

struct ReadCase {
    const char* name;
    Bytes (*image)();
    int copy;
    void (*faults)(sim::Faults&);
    const char* log_line;  // what the log says of the line's trouble ("" none)
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

const ReadCase kReadCases[] = {
    {"FirmwareLikeImage", [] { return patternImage(300001, 1); }, 1, nullptr, ""},
    {"SecondCopy", [] { return patternImage(70000, 2); }, 2, nullptr, ""},
    // Random bytes do not pack: they go as stored blocks.
    {"RandomBytes", [] { return randomBytes(150000); }, 1, nullptr, ""},
    {"ErasedSectorsAndRunsInside", sparseImage, 1, nullptr, ""},
    // The copy's last sector holds data: the whole megabyte comes.
    {"WholeCopy", [] { return randomBytes(0x100000); }, 1, nullptr, ""},
    // A frame lost on the line is asked for again and comes.
    {"FrameLost", [] { return patternImage(120000, 4); }, 1, [](sim::Faults& f) { f.drop_program_answer = 3; },
     "did not come whole, asked again"},
    // An answer corrupted on its way to the module is not taken for another.
    {"AnswerCorrupted", [] { return patternImage(120000, 5); }, 1, [](sim::Faults& f) { f.corrupt_program_byte = 12; },
     ""},
};

class Reads : public ModuleReadback, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(Reads, GiveTheCopyPaddedToItsSector) {
    const ReadCase& c = GetParam();
    sim::Faults faults;
    if (c.faults) c.faults(faults);
    ASSERT_NO_FATAL_FAILURE(start(faults));
    const Bytes image = c.image();
    // The other copy holds something else: the one named is read.
    ASSERT_TRUE(device->writeFlash(c.copy == 1 ? kFirst : kSecond, image));
    ASSERT_TRUE(device->writeFlash(c.copy == 1 ? kSecond : kFirst, patternImage(50000, 9)));
    StagedFrontEnd front_end;
    const ReadbackOutcome outcome = read(c.copy, file.string(), front_end);
    ASSERT_EQ(outcome.result, ReadbackResult::Saved) << message(front_end) << "\n" << log;
    const Bytes expected = padded(image);
    const Bytes saved = readFile(file);
    EXPECT_EQ(saved.size(), expected.size());
    EXPECT_TRUE(saved == expected);
    EXPECT_EQ(outcome.size, expected.size());
    EXPECT_EQ(outcome.md5, md5_of(expected.data(), expected.size()));
    EXPECT_EQ(message(front_end), readback_saved_text(file.string(), c.copy, outcome.size, outcome.md5));
    EXPECT_TRUE(std::any_of(front_end.lines.begin(), front_end.lines.end(),
                            [](const std::string& line) { return line.starts_with("Чтение копии из модуля · "); }));
    if (*c.log_line) {
        EXPECT_NE(log.find(c.log_line), std::string::npos) << log;
    }
    EXPECT_FALSE(fs::exists(folder / "module.bin.part"));
    // The module is back in its firmware and the port free.
    EXPECT_EQ(device->mode(), sim::Mode::Firmware);
    EXPECT_EQ(espcomm_settings.session_open, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, Reads, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    void (*faults)(sim::Faults&);
    bool image;             // the first copy holds an image (else it is erased)
    bool folder_missing;    // the file is to go into a folder that is not there
    ReadbackResult result;
    const char* message_start;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

const FailureCase kFailureCases[] = {
    {"NoModule", [](sim::Faults& f) { f.silent_loader = true; }, true, false, ReadbackResult::NoSession,
     "Прошивка не прочитана: модуль Wi-Fi не отвечает"},
    {"HasherSilent", [](sim::Faults& f) { f.never_run_program = 2; }, true, false, ReadbackResult::HasherSilent,
     "Прошивка не прочитана: программа подсчёта сумм"},
    {"ReaderSilent", [](sim::Faults& f) { f.never_run_program = 1; }, true, false, ReadbackResult::ReaderSilent,
     "Прошивка не прочитана: программа чтения в памяти модуля Wi-Fi не ответила"},
    // The flash reads otherwise for the hasher than it did for the reader.
    {"SectorDiffers", [](sim::Faults& f) { f.weak_read_at = kFirst + 3 * 4096 + 77; }, true, false,
     ReadbackResult::SectorDiffers, "Прошивка не прочитана: сектор 4 первой копии (адрес 0x004000) пришёл не таким"},
    {"EmptyCopy", nullptr, false, false, ReadbackResult::Empty,
     "Сохранять нечего: первая копия прошивки в модуле пуста"},
    // Told before the port is touched: a read takes minutes.
    {"FolderMissing", [](sim::Faults& f) { f.silent_loader = true; }, true, true, ReadbackResult::Unsavable,
     "Прошивка не прочитана: файл не записать (папки "},
};

class Failures : public ModuleReadback, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Failures, LeaveNoFileAndSayWhy) {
    const FailureCase& c = GetParam();
    sim::Faults faults;
    if (c.faults) c.faults(faults);
    ASSERT_NO_FATAL_FAILURE(start(faults));
    if (c.image) {
        ASSERT_TRUE(device->writeFlash(kFirst, patternImage(40000, 6)));
    }
    // An older file of the name stays as it was.
    const Bytes older = {1, 2, 3};
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(older.data()), 3);
    const fs::path target = c.folder_missing ? folder / "gone" / "module.bin" : file;
    RecordingFrontEnd front_end;
    EXPECT_EQ(read(1, target.string(), front_end).result, c.result) << log;
    ASSERT_EQ(front_end.messages.size(), 1u);
    EXPECT_TRUE(message(front_end).starts_with(c.message_start)) << message(front_end);
    EXPECT_EQ(readFile(file), older);
    EXPECT_FALSE(fs::exists(target.string() + ".part"));
    EXPECT_EQ(espcomm_settings.session_open, 0);
    // A module that answered is sent back to its firmware.
    if (c.result != ReadbackResult::NoSession) {
        EXPECT_EQ(device->mode(), sim::Mode::Firmware);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Failures, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The copy read back before an update is the base of the next: saved beside
// the new release, the fast update sends only the difference from it.
TEST_F(ModuleReadback, CopyReadBackIsTheBaseOfADifferenceUpdate) {
    ASSERT_NO_FATAL_FAILURE(start());
    const Bytes last = program_build(160, 0, false), next = program_build(160, 700, true);
    ASSERT_NE(last.size() % 4096, 0u);
    ASSERT_TRUE(device->writeFlash(kFirst, last));
    ASSERT_TRUE(device->writeFlash(kSecond, last));
    RecordingFrontEnd reading;
    ASSERT_EQ(read(2, (folder / "kept-from-module.bin").string(), reading).result, ReadbackResult::Saved) << log;

    TempFile image(next, "wifi-1.5.bin");
    fs::rename(folder / "kept-from-module.bin", fs::path(image.path()).parent_path() / "kept-from-module.bin");
    RecordingFrontEnd updating;
    {
        StdoutCapture capture;
        EXPECT_EQ(run_fast_update(device->slavePath(), image.path(), updating), RawUpdateResult::Success);
        log = capture.text();
    }
    ASSERT_FALSE(updating.messages.empty());
    EXPECT_NE(updating.messages[0].find("Разность от kept-from-module.bin: "), std::string::npos)
        << updating.messages[0] << "\n" << log;
    const Bytes flash = device->flash();
    EXPECT_TRUE(std::equal(next.begin(), next.end(), flash.begin() + kFirst));
    EXPECT_TRUE(std::equal(next.begin(), next.end(), flash.begin() + kSecond));
}

}  // namespace
