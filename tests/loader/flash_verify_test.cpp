// Both copies checked on the simulated module: the raw update with
// verification on, and the verification of a module written before. The
// verifier runs in the simulator's interpreter with the ROM's MD5.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "link/serialport.h"
#include "loader/espcomm.h"
#include "loader/flash_verifier_program.h"
#include "loader/flash_verify.h"
#include "loader/raw_update.h"
#include "loader/session.h"
#include "log_text.h"
#include "sim/protocol.h"
#include "sim_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

std::string md5Text(const Bytes& bytes) {
    std::string text;
    char pair[3];
    for (unsigned char b : md5_of(bytes.data(), bytes.size())) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

bool hasLine(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class Verification : public SimLoaderTest {
protected:
    RawUpdateResult update(const std::string& path, RecordingFrontEnd& front_end) {
        StdoutCapture capture;
        RawUpdateResult result = run_raw_update(device->slavePath(), path, front_end, RawUpdateVerify::On);
        log = splitLoaderOutput(capture.text()).lines;
        return result;
    }
    RawVerifyResult verify(const std::string& path, RecordingFrontEnd& front_end) {
        StdoutCapture capture;
        RawVerifyResult result = run_raw_verify(device->slavePath(), path, front_end);
        log = splitLoaderOutput(capture.text()).lines;
        return result;
    }
    // The commands after the last flash block: the verifier's upload and start.
    Bytes commandsAfterFlashData() const {
        Bytes all = commands();
        auto last = std::find(all.rbegin(), all.rend(), FLASH_DOWNLOAD_DATA);
        return Bytes(last.base(), all.end());
    }
    void expectClosed() const {
        EXPECT_EQ(espcomm_settings.session_open, 0);
        EXPECT_EQ(serialport_is_connected(), 0);
    }
    Lines log;
};

const Bytes kVerifierCommands = {RAM_DOWNLOAD_BEGIN, RAM_DOWNLOAD_DATA, RAM_DOWNLOAD_FINISH};

class VerifiedUpdate : public Verification, public ::testing::WithParamInterface<size_t> {};

TEST_P(VerifiedUpdate, BothCopiesCheckOutAndTheUpdateEndsAsBefore) {
    startDevice();
    const Bytes image = patternImage(GetParam(), 3);
    TempFile file(image, "firmware.bin");
    RecordingFrontEnd front_end;
    // The user reads the box while the module restarts.
    front_end.onMessage = [&](const std::string&) {
        device->waitUntil([&] { return device->countDeviceCommand("WRUN") >= 1; }, std::chrono::seconds(2));
    };
    EXPECT_EQ(update(file.path(), front_end), RawUpdateResult::Success);

    EXPECT_EQ(front_end.messages, Lines{kRawUpdateSucceeded});
    EXPECT_EQ(commandsAfterFlashData(), kVerifierCommands);
    const std::string md5 = md5Text(image);
    EXPECT_TRUE(hasLine(log, "copy 0 at 0x001000 verified: MD5 " + md5));
    EXPECT_TRUE(hasLine(log, "copy 1 at 0x101000 verified: MD5 " + md5));
    // The verifier's bytes went into RAM at its load address, in one block.
    auto ram_begin = requestsOf(RAM_DOWNLOAD_BEGIN);
    ASSERT_EQ(ram_begin.size(), 1u);
    const auto size = static_cast<uint32_t>(kFlashVerifierProgramSize);
    EXPECT_EQ(payloadWords(ram_begin[0].payload, 0, 4), (std::vector<uint32_t>{size, 1, size, 0x40100000}));
    EXPECT_TRUE(device->waitUntil([&] { return device->countDeviceCommand("WRUN") == 2; }, std::chrono::seconds(2)));
    EXPECT_EQ(front_end.position, 0);
    expectClosed();
}

INSTANTIATE_TEST_SUITE_P(Sizes, VerifiedUpdate, ::testing::Values(1, 3, 4, 1023, 1024, 1025, 5000),
                         [](const auto& info) { return std::to_string(info.param); });

struct BadCase {
    const char* name;
    sim::Faults faults;
    std::string message;
    std::string log_line;  // expected among the log's lines; "{md5}" stands for the image's MD5
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

constexpr size_t kImageSize = 3001;

sim::Faults corruptAt(int offset) {
    sim::Faults f;
    f.corrupt_flash_at = offset;
    return f;
}
sim::Faults cutReplyAt(int bytes) {
    sim::Faults f;
    f.cut_program_frame = bytes;
    return f;
}

const BadCase kBadCases[] = {
    {"LastByteOfCopy0", corruptAt(0x001000 + kImageSize - 1), "Проверка прошивки не прошла: первая копия не совпадает",
     "error: copy 0 at 0x001000 does not match: MD5 "},
    {"FirstByteOfCopy1", corruptAt(0x101000), "Проверка прошивки не прошла: вторая копия не совпадает",
     "error: copy 1 at 0x101000 does not match: MD5 "},
    {"MiddleOfCopy1", corruptAt(0x101000 + 1500), "Проверка прошивки не прошла: вторая копия не совпадает",
     "copy 0 at 0x001000 verified: MD5 {md5}"},
};

class BadCopy : public Verification, public ::testing::WithParamInterface<BadCase> {};

// A copy that does not hold what was sent is a failure of its own: no
// success message, no "WRUN", the session closed.
TEST_P(BadCopy, IsReportedAsAFailureThatNamesIt) {
    const BadCase& c = GetParam();
    sim::Options options;
    options.faults = c.faults;
    startDevice(options);
    const Bytes image = patternImage(kImageSize, 8);
    TempFile file(image, "firmware.bin");
    RecordingFrontEnd front_end;
    EXPECT_EQ(update(file.path(), front_end), RawUpdateResult::VerifyFailed);

    EXPECT_EQ(front_end.messages, Lines{c.message});
    std::string line = c.log_line;
    if (size_t at = line.find("{md5}"); at != std::string::npos) line.replace(at, 5, md5Text(image));
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(line, 0) == 0; }))
        << line;
    EXPECT_TRUE(hasLine(log, "error: verification of the copies failed"));
    EXPECT_EQ(commandsAfterFlashData(), kVerifierCommands);
    EXPECT_EQ(device->countDeviceCommand("WRUN"), 0);
    expectClosed();
}

INSTANTIATE_TEST_SUITE_P(Table, BadCopy, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A checking program that does not answer (a module that runs no program
// from RAM, or a reply cut short) checks nothing: the copies were written and
// every block acknowledged, so the module goes back to its firmware as after
// a success, and the message says they were not checked. Verifying a module
// written before ends the same way, with no success either.
struct SilentCase {
    const char* name;
    sim::Faults faults;
};

void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.name; }

sim::Faults programsNeverRun() {
    sim::Faults f;
    f.programs_never_run = true;
    return f;
}

const SilentCase kSilentCases[] = {
    {"ProgramsNeverRun", programsNeverRun()},
    {"ReplyCutShort", cutReplyAt(20)},
};

class SilentVerifier : public Verification, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentVerifier, LeavesTheCopiesWrittenButNotChecked) {
    sim::Options options;
    options.faults = GetParam().faults;
    startDevice(options);
    const Bytes image = patternImage(kImageSize, 8);
    TempFile file(image, "firmware.bin");
    RecordingFrontEnd front_end;
    int wrun_at_box = -1;
    front_end.onMessage = [&](const std::string&) {
        device->waitUntil([&] { return device->countDeviceCommand("WRUN") >= 1; }, std::chrono::seconds(2));
        wrun_at_box = device->countDeviceCommand("WRUN");
    };
    EXPECT_EQ(update(file.path(), front_end), RawUpdateResult::WrittenNotVerified);

    EXPECT_EQ(front_end.messages, Lines{kRawUpdateWrittenNotVerified});
    EXPECT_TRUE(hasLine(log, "error: the copies could not be verified"));
    EXPECT_FALSE(hasLine(log, "error: verification of the copies failed"));
    const Bytes flash = device->flash();
    EXPECT_EQ(Bytes(flash.begin() + 0x001000, flash.begin() + 0x001000 + kImageSize), image);
    EXPECT_EQ(Bytes(flash.begin() + 0x101000, flash.begin() + 0x101000 + kImageSize), image);
    // "WRUN" before the box and once more after it, as after a success.
    EXPECT_EQ(wrun_at_box, 1);
    EXPECT_TRUE(device->waitUntil([&] { return device->countDeviceCommand("WRUN") == 2; }, std::chrono::seconds(2)));
    EXPECT_EQ(front_end.position, 0);
    expectClosed();

    RecordingFrontEnd checking;
    EXPECT_EQ(verify(file.path(), checking), RawVerifyResult::NotChecked);
    EXPECT_EQ(checking.messages, Lines{kRawVerifyNotChecked});
    EXPECT_TRUE(device->waitUntil([&] { return device->countDeviceCommand("WRUN") == 3; }, std::chrono::seconds(2)));
    expectClosed();
}

INSTANTIATE_TEST_SUITE_P(Table, SilentVerifier, ::testing::ValuesIn(kSilentCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Verification, WithoutItTheCorruptedCopyGoesUnnoticed) {
    sim::Options options;
    options.faults = corruptAt(0x101000 + 7);
    startDevice(options);
    TempFile file(patternImage(kImageSize, 8), "firmware.bin");
    RecordingFrontEnd front_end;
    StdoutCapture quiet;
    EXPECT_EQ(run_raw_update(device->slavePath(), file.path(), front_end), RawUpdateResult::Success);
    EXPECT_TRUE(requestsOf(RAM_DOWNLOAD_BEGIN).empty());
}

// A module written before is checked without a single write, and goes back
// to its firmware.
TEST_F(Verification, OfAWrittenModuleWritesNothing) {
    startDevice();
    const Bytes image = patternImage(kImageSize, 4);
    ASSERT_TRUE(device->writeFlash(0x001000, image));
    ASSERT_TRUE(device->writeFlash(0x101000, image));
    const Bytes flash_before = device->flash();
    TempFile file(image, "firmware.bin");
    RecordingFrontEnd front_end;
    EXPECT_EQ(verify(file.path(), front_end), RawVerifyResult::Verified);

    EXPECT_EQ(front_end.messages, Lines{kRawVerifyPassed});
    EXPECT_EQ(commands(), (Bytes{LOADER_SYNC, FLASH_DOWNLOAD_BEGIN, RAM_DOWNLOAD_BEGIN, RAM_DOWNLOAD_DATA,
                                 RAM_DOWNLOAD_FINISH}));
    // The begin request that attaches the flash announces nothing.
    EXPECT_EQ(payloadWords(requestsOf(FLASH_DOWNLOAD_BEGIN)[0].payload, 0, 4),
              (std::vector<uint32_t>{0, 0, 1024, 0}));
    EXPECT_EQ(device->flash(), flash_before);
    EXPECT_TRUE(device->waitUntil([&] { return device->countDeviceCommand("WRUN") == 1; }, std::chrono::seconds(2)));
    expectClosed();
}

TEST_F(Verification, OfAModuleThatHoldsSomethingElseNamesBothCopies) {
    startDevice();
    const Bytes image = patternImage(kImageSize, 4);
    ASSERT_TRUE(device->writeFlash(0x001000, patternImage(kImageSize, 5)));
    TempFile file(image, "firmware.bin");
    RecordingFrontEnd front_end;
    EXPECT_EQ(verify(file.path(), front_end), RawVerifyResult::Failed);
    EXPECT_EQ(front_end.messages, Lines{"Проверка прошивки не прошла: обе копии не совпадают"});
    EXPECT_TRUE(device->waitUntil([&] { return device->countDeviceCommand("WRUN") == 1; }, std::chrono::seconds(2)));
    expectClosed();
}

TEST_F(Verification, RefusesWhatCouldNotHaveBeenWritten) {
    startDevice();
    TempFile empty(Bytes{}, "firmware.bin");
    RecordingFrontEnd front_end;
    EXPECT_EQ(verify(empty.path(), front_end), RawVerifyResult::Refused);
    EXPECT_EQ(verify(empty.path() + ".missing", front_end), RawVerifyResult::Refused);
    EXPECT_EQ(front_end.messages, (Lines{kRawImageEmpty, kRawImageUnreadable}));
    EXPECT_TRUE(device->requests().empty());
}

}  // namespace
