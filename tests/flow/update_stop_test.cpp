// A stop asked for while an update runs, end to end against the simulated
// device: at each stage (before the first byte, in the first copy, between
// the copies, in the second copy, before the check; the fast update's ways;
// a package between blocks) the flash holds what the message says, the
// untouched copy really is untouched, the module was told "WRUN", the port
// is free and the record's row says "остановлено".
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "kept/recorded_update.h"
#include "link/serialport.h"
#include "loader/espcomm.h"
#include "loader/session.h"
#include "loader/stop_request.h"
#include "loader/update_stop.h"
#include "log_text.h"
#include "sim/protocol.h"
#include "sim_fixture.h"
#include "update/fast_update.h"
#include "update/native_packaged_link.h"
#include "update/packaged_upload.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

constexpr uint32_t kFirst = 0x001000;
constexpr uint32_t kSecond = 0x101000;

Bytes flashAt(const Bytes& flash, uint32_t offset, size_t size) {
    return Bytes(flash.begin() + offset, flash.begin() + offset + static_cast<long>(size));
}

// Asks for the stop from the update's own progress, so that it lands at a
// known block whatever the machine's speed: at the n-th step, at a phase, or
// at a package's block.
class StoppingFrontEnd : public RecordingFrontEnd {
public:
    StopRequest request;
    int stop_at_step = -1;
    std::optional<LoaderPhase> stop_at_phase;
    int stop_at_position = -1;
    int stop_at_writing_step = -1;  // counted from the first writing phase (the fast update's hasher steps too)
    std::vector<RawUpdateResult> endings;

    void step() override {
        RecordingFrontEnd::step();
        if (steps == stop_at_step) request.request();
        if (writing_steps >= 0 && ++writing_steps == stop_at_writing_step) request.request();
    }
    void setPosition(int value) override {
        RecordingFrontEnd::setPosition(value);
        if (value == stop_at_position) request.request();
    }
    void phase(LoaderPhase phase) override {
        if (stop_at_phase == phase) request.request();
        if (phase == LoaderPhase::Writing && writing_steps < 0) writing_steps = 0;
    }
    int writing_steps = -1;
    void ending(RawUpdateResult result) override { endings.push_back(result); }
};

class UpdateStop : public SimLoaderTest {
protected:
    void TearDown() override {
        fast_update_set_route(FastUpdateRoute::Cheaper);
        SimLoaderTest::TearDown();
    }
    // A device whose flash holds an older firmware everywhere.
    void startWithOldFlash() {
        startDevice();
        old = patternImage(sim::kFlashSize, 77);
        ASSERT_TRUE(device->writeFlash(0, old));
    }
    // The module was sent back to its firmware and the port is free.
    void expectLeftRunning() const {
        EXPECT_TRUE(device->waitUntil([&] { return device->countDeviceCommand("WRUN") == 1; }, std::chrono::seconds(2)));
        EXPECT_TRUE(device->waitUntil([&] { return device->mode() == sim::Mode::Firmware; }, std::chrono::seconds(2)));
        EXPECT_EQ(espcomm_settings.session_open, 0);
        EXPECT_EQ(serialport_is_connected(), 0);
    }
    Bytes old;
};

// What a copy holds after the stop.
enum class Copy { Old, New, Part };

struct RawCase {
    const char* name;
    RawUpdateVerify verify;
    int stop_at_step;  // -1: at the phase
    std::optional<LoaderPhase> stop_at_phase;
    bool before_start;  // asked before the update started
    Copy first, second;
    const char* words;
};

void PrintTo(const RawCase& c, std::ostream* os) { *os << c.name; }

// The image is 20 blocks: steps 1..20 the first copy, 21..40 the second.
constexpr uint32_t kImageSize = 20 * 1024 - 300;
const RawCase kRawCases[] = {
    {"BeforeTheFirstByte", RawUpdateVerify::Off, -1, std::nullopt, true, Copy::Old, Copy::Old, kStoppedNothingWritten},
    {"MidFirstCopy", RawUpdateVerify::Off, 6, std::nullopt, false, Copy::Part, Copy::Old, kStoppedFirstCopyPartly},
    {"AfterTheFirstCopy", RawUpdateVerify::Off, 20, std::nullopt, false, Copy::New, Copy::Old, kStoppedFirstCopyWritten},
    {"MidSecondCopy", RawUpdateVerify::Off, 26, std::nullopt, false, Copy::New, Copy::Part, kStoppedSecondCopyPartly},
    {"DuringTheCheck", RawUpdateVerify::On, -1, LoaderPhase::Verifying, false, Copy::New, Copy::New, kStoppedCheck},
};

class RawStops : public UpdateStop, public ::testing::WithParamInterface<RawCase> {};

TEST_P(RawStops, LeaveTheCopiesAsTheMessageSays) {
    const RawCase& c = GetParam();
    startWithOldFlash();
    const Bytes image = patternImage(kImageSize, 5);
    TempFile file(image, "firmware.bin");
    StoppingFrontEnd front_end;
    front_end.stop_at_step = c.stop_at_step;
    front_end.stop_at_phase = c.stop_at_phase;
    if (c.before_start) front_end.request.request();
    StopRequestInstalled installed(&front_end.request);
    const int descriptors = openDescriptorCount();
    RawUpdateResult result;
    {
        StdoutCapture quiet;
        result = run_raw_update(device->slavePath(), file.path(), front_end, c.verify);
    }
    EXPECT_EQ(result, RawUpdateResult::Stopped);
    EXPECT_EQ(front_end.endings, std::vector<RawUpdateResult>{RawUpdateResult::Stopped});
    ASSERT_EQ(front_end.messages.size(), 1u);
    EXPECT_EQ(front_end.messages[0].substr(0, std::string(c.words).size()), c.words);
    // A copy left unfinished or unchecked is named with what to do.
    const bool untouched = c.first == Copy::Old && c.second == Copy::Old;
    EXPECT_EQ(front_end.messages[0].find(kStoppedRepeat) != std::string::npos, !untouched) << front_end.messages[0];
    expectLeftRunning();
    EXPECT_LE(openDescriptorCount(), descriptors);

    const Bytes flash = device->flash();
    const std::pair<Copy, uint32_t> copies[] = {{c.first, kFirst}, {c.second, kSecond}};
    for (auto [held, offset] : copies) {
        const Bytes now = flashAt(flash, offset, image.size());
        switch (held) {
        case Copy::Old: EXPECT_EQ(now, flashAt(old, offset, image.size())) << "copy at " << offset; break;
        case Copy::New: EXPECT_EQ(now, image) << "copy at " << offset; break;
        case Copy::Part: {
            // The blocks answered before the stop are written, the rest erased: never the old data.
            const size_t written = 6 * 1024;
            EXPECT_TRUE(std::equal(image.begin(), image.begin() + written, now.begin())) << "copy at " << offset;
            EXPECT_TRUE(std::all_of(now.begin() + written, now.end(), [](uint8_t b) { return b == 0xFF; }))
                << "copy at " << offset;
            break;
        }
        }
    }
    // Before the first byte the loader was not even woken.
    if (c.before_start) {
        EXPECT_EQ(device->countDeviceCommand("WPRG"), 0);
    }
    // The check stopped before its program went to the module's RAM.
    if (c.stop_at_phase) {
        EXPECT_TRUE(requestsOf(sim::RAM_DOWNLOAD_BEGIN).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Stages, RawStops, ::testing::ValuesIn(kRawCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The check alone (verify) stops before its program starts: nothing was
// asked of the flash, the module goes back to its firmware.
TEST_F(UpdateStop, VerifyStopsBeforeTheCheckingProgram) {
    startWithOldFlash();
    TempFile file(patternImage(kImageSize, 7), "firmware.bin");
    StoppingFrontEnd front_end;
    front_end.request.request();
    StopRequestInstalled installed(&front_end.request);
    RawVerifyResult result;
    {
        StdoutCapture quiet;
        result = run_raw_verify(device->slavePath(), file.path(), front_end);
    }
    EXPECT_EQ(result, RawVerifyResult::Stopped);
    EXPECT_EQ(front_end.messages, Lines{kRawVerifyStopped});
    EXPECT_TRUE(requestsOf(sim::RAM_DOWNLOAD_BEGIN).empty());
    expectLeftRunning();
    EXPECT_EQ(device->flash(), old);
}

// The row the record gets: outcome "остановлено", the words as its message,
// and a way that says whether anything was written.
TEST_F(UpdateStop, RecordRowSaysStoppedWithTheWords) {
    const struct {
        int stop_at_step;
        UpdateWay way;
    } cases[] = {{-1, UpdateWay::Nothing}, {3, UpdateWay::Normal}};
    for (const auto& c : cases) {
        startWithOldFlash();
        TempFile file(patternImage(kImageSize, 6), "firmware.bin");
        StoppingFrontEnd shown;
        shown.stop_at_step = c.stop_at_step;
        if (c.stop_at_step < 0) shown.request.request();
        StopRequestInstalled installed(&shown.request);
        std::optional<UpdateRecordRow> written;
        UpdateRecordRow start;
        start.image = file.path();
        RecordedUpdate recorded(
            shown, start, [] { return UpdateWay::Normal; }, [&](const UpdateRecordRow& row) { written = row; });
        {
            StdoutCapture quiet;
            EXPECT_EQ(run_raw_update(device->slavePath(), file.path(), recorded), RawUpdateResult::Stopped);
        }
        recorded.finish(UpdateOutcome::Stopped);
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(written->outcome, UpdateOutcome::Stopped);
        EXPECT_EQ(update_outcome_text(written->outcome), "остановлено");
        EXPECT_EQ(written->way, c.way);
        EXPECT_EQ(written->message, shown.messages.at(0));
        resetLoaderState();
        device.reset();
    }
}

struct FastCase {
    const char* name;
    FastUpdateRoute route;
    int stop_at_writing_step;
    std::optional<LoaderPhase> stop_at_phase;
    Copy first;
    const char* words;
};

void PrintTo(const FastCase& c, std::ostream* os) { *os << c.name; }

const FastCase kFastCases[] = {
    // Asked while the module hashes its sectors: the hasher finishes, nothing is written.
    {"WhileComparing", FastUpdateRoute::Loader, -1, LoaderPhase::Comparing, Copy::Old, kStoppedNothingWritten},
    {"MidFirstCopyThroughTheLoader", FastUpdateRoute::Loader, 5, std::nullopt, Copy::Part, kStoppedFastFirstPartly},
    {"MidFirstCopyThroughTheWriter", FastUpdateRoute::Writer, 4, std::nullopt, Copy::Part, kStoppedFastFirstPartly},
    {"BeforeTheCopier", FastUpdateRoute::Loader, -1, LoaderPhase::Copying, Copy::New, kStoppedFastFirstWritten},
};

class FastStops : public UpdateStop, public ::testing::WithParamInterface<FastCase> {};

TEST_P(FastStops, LeaveTheSecondCopyUntouched) {
    const FastCase& c = GetParam();
    startWithOldFlash();
    fast_update_set_route(c.route);
    const Bytes image = patternImage(30000, 8);
    TempFile file(image, "firmware.bin");
    StoppingFrontEnd front_end;
    front_end.stop_at_writing_step = c.stop_at_writing_step;
    front_end.stop_at_phase = c.stop_at_phase;
    StopRequestInstalled installed(&front_end.request);
    RawUpdateResult result;
    std::string out;
    {
        StdoutCapture capture;
        result = run_fast_update(device->slavePath(), file.path(), front_end);
        out = capture.text();
    }
    EXPECT_EQ(result, RawUpdateResult::Stopped) << out;
    ASSERT_EQ(front_end.messages.size(), 1u);
    EXPECT_EQ(front_end.messages[0].substr(0, std::string(c.words).size()), c.words);
    expectLeftRunning();
    EXPECT_EQ(device->faultText(), "");

    const Bytes flash = device->flash();
    EXPECT_EQ(flashAt(flash, kSecond, image.size()), flashAt(old, kSecond, image.size())) << "second copy";
    const Bytes first = flashAt(flash, kFirst, image.size());
    switch (c.first) {
    case Copy::Old: EXPECT_EQ(first, flashAt(old, kFirst, image.size())); break;
    case Copy::New: EXPECT_EQ(first, image); break;
    case Copy::Part:
        EXPECT_NE(first, image);
        EXPECT_NE(first, flashAt(old, kFirst, image.size()));
        // What was rewritten is the image's; the first sector went first.
        EXPECT_TRUE(std::equal(image.begin(), image.begin() + 2048, first.begin()));
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Stages, FastStops, ::testing::ValuesIn(kFastCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A package stops between its blocks: the device's loader had the blocks it
// acknowledged and no more, is told "WRUN", and the message says how many.
TEST_F(UpdateStop, PackageStopsBetweenBlocks) {
    const struct {
        int stop_at_position;  // -1: asked before the upload started
        uint32_t taken;
    } cases[] = {{-1, 0}, {4, 5}};
    for (const auto& c : cases) {
        startDevice();
        // 12 whole blocks and a short last one, the length field at the end.
        Bytes rom = patternImage(12 * kRomBlockSize + 100, 3);
        const auto length = static_cast<uint32_t>(rom.size() + 4);
        for (int i = 0; i < 4; ++i) rom.push_back(static_cast<uint8_t>(length >> (8 * i)));
        TempFile file(rom, "package.rom");
        StoppingFrontEnd front_end;
        front_end.stop_at_position = c.stop_at_position;
        if (c.stop_at_position < 0) front_end.request.request();
        StopRequestInstalled installed(&front_end.request);
        NativePackagedLink link(device->slavePath());
        PackagedReach reach;
        {
            StdoutCapture quiet;
            EXPECT_EQ(UploadPackagedImage(link, front_end, file.path(), &reach), kPackagedStopped);
        }
        EXPECT_EQ(reach.taken, c.taken);
        EXPECT_EQ(reach.blocks, 12u);
        EXPECT_FALSE(link.isOpen());
        EXPECT_EQ(device->packages().size(), c.taken);
        const std::string text = PackagedOutcomeText(kPackagedStopped, "", reach);
        if (c.taken == 0) {
            EXPECT_EQ(text, "Прошивка остановлена до отправки блоков пакета: загрузчик устройства не получил ни "
                            "одного блока.");
            EXPECT_EQ(device->countDeviceCommand("PROG"), 0);
        } else {
            EXPECT_EQ(text, "Прошивка остановлена между блоками пакета: загрузчик устройства получил 5 блоков из 12, "
                            "пакет передан не до конца.\nПрошейте этот пакет заново, не отключая устройство.");
            EXPECT_TRUE(device->waitUntil([&] { return device->countDeviceCommand("WRUN") == 1; },
                                          std::chrono::seconds(2)));
            EXPECT_EQ(device->mode(), sim::Mode::Firmware);
        }
        device.reset();
    }
}

}  // namespace
