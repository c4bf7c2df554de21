// The fast update end to end against the simulated device over flash that
// already holds data: what goes over the line (only the first copy's
// sectors that differ, one begin per run), what the module copies itself,
// both copies in the flash afterwards, and every failure with its message.
#include <gtest/gtest.h>

#include <algorithm>

#include "update/fast_update.h"
#include "link/serialport.h"
#include "loader/flash_copy_program.h"
#include "loader/espcomm.h"
#include "loader/session.h"
#include "log_text.h"
#include "sim/protocol.h"
#include "sim_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;
using Words = std::vector<uint32_t>;

constexpr uint32_t kFirst = 0x001000;
constexpr uint32_t kSecond = 0x101000;
constexpr uint32_t kSector = 4096;

// What the flash holds in a copy's place before the update.
enum class Held { Other, Image, ImageButSector };

struct WriteCase {
    const char* name;
    uint32_t size;
    Held first, second;
    uint32_t changed_sector;  // for ImageButSector
    Words begins;             // offsets of the flash begins that carry data, in order
    int blocks;               // data blocks sent over the line
    Words copied;             // sectors the module copied itself (nothing: no copy program ran)
    bool copier_ran;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

const WriteCase kWriteCases[] = {
    // Every sector differs: the first copy goes over the line, the module makes the second.
    {"NewImage", 65533, Held::Other, Held::Other, 0, {kFirst}, 64,
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, true},
    {"ThreeBytes", 3, Held::Other, Held::Other, 0, {kFirst}, 1, {0}, true},
    // The module holds the image: only hashes, nothing written.
    {"SameImageAgain", 20001, Held::Image, Held::Image, 0, {}, 0, {}, false},
    // One sector of the first copy differs: exactly that sector is sent.
    {"LastSectorOfFirstCopy", 20001, Held::ImageButSector, Held::Image, 4, {kFirst + 4 * kSector}, 4, {}, true},
    // One of the second copy: nothing sent, the module copies it.
    {"OneSectorOfSecondCopy", 20001, Held::Image, Held::ImageButSector, 2, {}, 0, {2}, true},
    // A lone sector inside the image: the loader's erase takes its neighbour
    // too (it counts the head of a 64 KiB block twice), so both are sent.
    {"LoneSectorInside", 20001, Held::ImageButSector, Held::Image, 1, {kFirst + kSector}, 8, {}, true},
    // The last sector of a 1 MiB first copy: alone, its erase would reach
    // the second copy's first sector; the sector before it goes too.
    {"LastSectorOfAFullFirstCopy", 0x100000, Held::ImageButSector, Held::Image, 255, {kFirst + 254 * kSector}, 8,
     {}, true},
};

// The runs through the loader's flash upload: what these tests are about
// (compressed_update_test.cpp has the flash writer's way).
class FastUpdate : public SimLoaderTest {
protected:
    void SetUp() override {
        SimLoaderTest::SetUp();
        fast_update_set_route(FastUpdateRoute::Loader);
    }
    void TearDown() override {
        fast_update_set_route(FastUpdateRoute::Cheaper);
        SimLoaderTest::TearDown();
    }
    RawUpdateResult update(const std::string& path, RecordingFrontEnd& front_end) {
        StdoutCapture capture;
        RawUpdateResult result = run_fast_update(device->slavePath(), path, front_end);
        log = splitLoaderOutput(capture.text()).lines;
        return result;
    }
    // A device with `faults` and its flash all 0x00, or, when `second_differs`,
    // holding `image` in the first copy and in the second but for one bit of
    // its middle sector.
    void startWithFlash(const sim::Faults& faults, const Bytes& image, bool second_differs) {
        sim::Options options;
        options.fill_flash = 0x00;
        options.faults = faults;
        startDevice(options);
        if (!second_differs) return;
        ASSERT_TRUE(device->writeFlash(kFirst, image));
        Bytes changed = image;
        changed[5000] ^= 1;
        ASSERT_TRUE(device->writeFlash(kSecond, changed));
    }
    void expectClosed() const {
        EXPECT_EQ(espcomm_settings.session_open, 0);
        EXPECT_EQ(serialport_is_connected(), 0);
    }
    // The offsets of the begin requests that announced data.
    Words dataBegins() const {
        Words offsets;
        for (const auto& r : requestsOf(FLASH_DOWNLOAD_BEGIN))
            if (payloadWords(r.payload, 0, 4)[1] > 0) offsets.push_back(payloadWords(r.payload, 12, 1)[0]);
        return offsets;
    }
    // The copier's list of sectors, from its upload; nothing when it did not run.
    std::optional<Words> copiedSectors() const {
        const auto begins = requestsOf(RAM_DOWNLOAD_BEGIN);
        if (begins.size() < 2) return std::nullopt;
        Bytes upload;
        bool after_second_begin = false;
        int seen = 0;
        for (const auto& r : device->requests()) {
            if (r.command == RAM_DOWNLOAD_BEGIN) after_second_begin = ++seen == 2;
            if (after_second_begin && r.command == RAM_DOWNLOAD_DATA)
                upload.insert(upload.end(), r.payload.begin() + 16, r.payload.end());
        }
        const uint32_t total = payloadWords(begins[1].payload, 0, 1)[0];
        Words sectors;
        for (uint32_t offset : payloadWords(upload, kFlashCopyProgramSize, (total - kFlashCopyProgramSize) / 4))
            sectors.push_back(offset / kSector);
        return sectors;
    }
    Lines log;
};

class FastWrites : public FastUpdate, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(FastWrites, LeaveBothCopiesAndSendOnlyWhatDiffers) {
    const WriteCase& c = GetParam();
    sim::Options options;
    options.fill_flash = 0x5A;  // old data everywhere: a sector written without its erase would show
    startDevice(options);
    const Bytes image = patternImage(c.size, c.size);
    Bytes changed = image;
    changed[std::min<size_t>(c.changed_sector * kSector + 7, image.size() - 1)] ^= 0x40;
    const std::pair<Held, uint32_t> copies[] = {{c.first, kFirst}, {c.second, kSecond}};
    for (auto [held, offset] : copies) {
        if (held != Held::Other) {
            ASSERT_TRUE(device->writeFlash(offset, held == Held::Image ? image : changed));
        }
    }
    const Bytes before = device->flash();
    TempFile file(image, "firmware.bin");
    RecordingFrontEnd front_end;
    EXPECT_EQ(update(file.path(), front_end), RawUpdateResult::Success);

    // The second line says what was done.
    const std::string done = c.blocks == 0 && !c.copier_ran
                                 ? kFastUpdateNothingWritten
                                 : fast_update_written_text((c.blocks + 3) / 4, (c.size + 4095) / 4096);
    EXPECT_EQ(front_end.messages, Lines{std::string(kRawUpdateSucceeded) + "\n" + done});
    const Bytes after = device->flash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), after.begin() + kFirst)) << "first copy";
    EXPECT_TRUE(std::equal(image.begin(), image.end(), after.begin() + kSecond)) << "second copy";
    // Nothing outside the copies' sectors changed, beyond the one sector the
    // loader's erase may take after the first copy's end.
    const uint32_t sectors = (c.size + kSector - 1) / kSector;
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + kFirst, after.begin()));
    EXPECT_TRUE(std::equal(before.begin() + kSecond + (sectors + 1) * kSector, before.end(),
                           after.begin() + kSecond + (sectors + 1) * kSector));

    EXPECT_EQ(dataBegins(), c.begins);
    EXPECT_EQ(requestsOf(FLASH_DOWNLOAD_DATA).size(), static_cast<size_t>(c.blocks));
    const std::optional<Words> copied = copiedSectors();
    EXPECT_EQ(copied.has_value(), c.copier_ran);
    if (copied) {
        EXPECT_EQ(*copied, c.copied);
    }
    EXPECT_EQ(device->faultText(), "");
    EXPECT_TRUE(device->waitUntil([&] { return device->countDeviceCommand("WRUN") == 2; }, std::chrono::seconds(2)));
    EXPECT_EQ(front_end.position, 0);
    expectClosed();
}

INSTANTIATE_TEST_SUITE_P(Table, FastWrites, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FastUpdateText, SaysHowManySectorsWentOverTheLine) {
    EXPECT_EQ(fast_update_written_text(3, 64),
              "По линии передано секторов: 3 из 64; вторую копию модуль записал сам, обе копии проверены.");
}

struct BadCase {
    const char* name;
    sim::Faults faults;
    bool second_holds_image;  // else the flash holds other data in both places
    RawUpdateResult result;
    std::string message;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

constexpr uint32_t kImageSize = 9001;

sim::Faults faults(void (*set)(sim::Faults&)) {
    sim::Faults f;
    set(f);
    return f;
}

const BadCase kBadCases[] = {
    // The copy reports success but one of its bits does not hold: the digests catch it.
    {"CopyDoesNotHold", faults([](sim::Faults& f) { f.corrupt_copy_at = kSecond + 5000; }), false,
     RawUpdateResult::VerifyFailed, "Проверка прошивки не прошла: вторая копия не совпадает"},
    // A block of the first copy that does not hold: the module finds it
    // before it copies anything, and the second copy keeps what it held.
    {"FirstCopyDoesNotHold", faults([](sim::Faults& f) { f.corrupt_flash_at = kFirst + 8999; }), false,
     RawUpdateResult::VerifyFailed, kFastUpdateFirstCopyMismatch},
    {"BlockRefused", faults([](sim::Faults& f) { f.error_on_block = 1; }), false, RawUpdateResult::FirstCopyFailed,
     "Ошибка при прошивке 0\nМодуль Wi-Fi отказался записать блок 2 из 9 первой копии. Повторите прошивку; если отказ повторяется, флеш-память модуля неисправна."},
};

class FastFailure : public FastUpdate, public ::testing::WithParamInterface<BadCase> {};

// A failure is never a success: its own message, no "WRUN", the session closed.
TEST_P(FastFailure, EndsWithItsMessage) {
    const BadCase& c = GetParam();
    const Bytes image = patternImage(kImageSize, 21);
    // Only the second copy's middle sector differs: nothing goes over the line.
    ASSERT_NO_FATAL_FAILURE(startWithFlash(c.faults, image, c.second_holds_image));
    const Bytes before = device->flash();
    TempFile file(image, "firmware.bin");
    RecordingFrontEnd front_end;
    EXPECT_EQ(update(file.path(), front_end), c.result);
    EXPECT_EQ(front_end.messages, Lines{c.message});
    EXPECT_EQ(device->countDeviceCommand("WRUN"), 0);
    if (c.message == kFastUpdateFirstCopyMismatch) {
        const Bytes after = device->flash();
        EXPECT_TRUE(std::equal(before.begin() + kSecond, before.end(), after.begin() + kSecond)) << "second copy";
    }
    expectClosed();
}

INSTANTIATE_TEST_SUITE_P(Table, FastFailure, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A full first copy whose last sector differs, in both copies: the last
// release. Whether the update's write of the first copy breaks off (the
// device unplugged mid-write) or the copy does not check out, the second copy
// is what it was, byte for byte: the module still holds a good image.
struct FullCopyCase {
    const char* name;
    FastUpdateRoute route;
    bool unplugged;  // else one bit of the first copy's last sector does not hold
};

void PrintTo(const FullCopyCase& c, std::ostream* os) { *os << c.name; }

class FullCopyFailure : public FastUpdate, public ::testing::WithParamInterface<FullCopyCase> {
protected:
    static constexpr uint32_t kSize = 0x100000;
    const Bytes image = patternImage(kSize, 33);
    Bytes lastRelease() const {
        Bytes old = image;
        old[255 * kSector + 100] ^= 0x08;
        return old;
    }
    void start(const sim::Faults& faults) {
        sim::Options options;
        options.fill_flash = 0x5A;
        options.faults = faults;
        startDevice(options);
        ASSERT_TRUE(device->writeFlash(kFirst, lastRelease()));
        ASSERT_TRUE(device->writeFlash(kSecond, lastRelease()));
    }
    // Bytes the tool sends before the first flash data request of a clean
    // run, found on a device of its own.
    size_t bytesBeforeFirstDataBlock(const std::string& path) {
        start({});
        RecordingFrontEnd front_end;
        EXPECT_EQ(update(path, front_end), RawUpdateResult::Success);
        const Bytes sent = device->received();
        const Bytes frame_start = {0xC0, 0x00, FLASH_DOWNLOAD_DATA};
        const auto at = std::search(sent.begin(), sent.end(), frame_start.begin(), frame_start.end());
        device->stop();
        resetLoaderState();
        return static_cast<size_t>(at - sent.begin());
    }
};

TEST_P(FullCopyFailure, LeavesTheSecondCopyAsItWas) {
    const FullCopyCase& c = GetParam();
    fast_update_set_route(c.route);
    TempFile file(image, "firmware.bin");
    sim::Faults faults;
    if (c.unplugged && c.route == FastUpdateRoute::Loader) {
        // In the first block of the run.
        faults.hang_up_after_bytes = static_cast<int>(bytesBeforeFirstDataBlock(file.path()) + 600);
    } else if (c.unplugged) {
        faults.hang_up_after_program_bytes = 300;
    } else if (c.route == FastUpdateRoute::Loader) {
        faults.corrupt_flash_at = kFirst + 255 * kSector + 2000;
    } else {
        faults.corrupt_copy_at = kFirst + 255 * kSector + 2000;
    }
    ASSERT_NO_FATAL_FAILURE(start(faults));
    const Bytes before = device->flash();
    RecordingFrontEnd front_end;
    const RawUpdateResult result = update(file.path(), front_end);
    ASSERT_EQ(front_end.messages.size(), 1u);
    if (c.unplugged) {
        EXPECT_EQ(result, RawUpdateResult::FirstCopyFailed);
        EXPECT_EQ(front_end.messages[0].substr(0, front_end.messages[0].find('\n')), kRawUpdateFirstFailed);
    } else {
        EXPECT_EQ(result, RawUpdateResult::VerifyFailed);
        EXPECT_EQ(front_end.messages[0], kFastUpdateFirstCopyMismatch);
    }
    const Bytes after = device->flash();
    const auto second = [](const Bytes& flash) { return Bytes(flash.begin() + kSecond, flash.begin() + kSecond + kSize); };
    EXPECT_TRUE(second(after) == second(before)) << "second copy";
    EXPECT_TRUE(second(after) == lastRelease()) << "second copy";
    expectClosed();
}

INSTANTIATE_TEST_SUITE_P(Table, FullCopyFailure,
                         ::testing::Values(FullCopyCase{"LoaderUnplugged", FastUpdateRoute::Loader, true},
                                           FullCopyCase{"LoaderFirstCopyDoesNotHold", FastUpdateRoute::Loader, false},
                                           FullCopyCase{"WriterUnplugged", FastUpdateRoute::Writer, true},
                                           FullCopyCase{"WriterFirstCopyDoesNotHold", FastUpdateRoute::Writer, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A program in RAM that does not answer (a module whose ROM is not the one
// the programs were made for, a reply cut short, a program the loader did not
// take) writes nothing of its own: the module goes back to its firmware, as
// after a success, and the message says what was written. Silent sector
// hasher: nothing, the flash as it was. Silent flash copier: the first copy.
struct SilentCase {
    const char* name;
    sim::Faults faults;
    bool second_differs_only;  // else the flash holds other data in both places
    RawUpdateResult result;
    const char* message;
};

void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.name; }

const SilentCase kSilentCases[] = {
    {"ProgramsNeverRun", faults([](sim::Faults& f) { f.programs_never_run = true; }), false,
     RawUpdateResult::FirstCopyFailed, kFastUpdateHasherSilent},
    {"HashesCutShort", faults([](sim::Faults& f) { f.cut_program_frame = 40; }), false,
     RawUpdateResult::FirstCopyFailed, kFastUpdateHasherSilent},
    // The copier's upload gets no answer: requests 1 sync, 2 attach, 3-5 the
    // hasher, 6 sync, 7 attach, 8 the copier's begin.
    {"CopierNotLoaded", faults([](sim::Faults& f) { f.drop_response = 8; }), true,
     RawUpdateResult::WrittenNotVerified, kFastUpdateCopierSilent},
};

class FastProgramSilent : public FastUpdate, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(FastProgramSilent, SendsTheModuleBackAndSaysWhatWasWritten) {
    const SilentCase& c = GetParam();
    const Bytes image = patternImage(kImageSize, 21);
    ASSERT_NO_FATAL_FAILURE(startWithFlash(c.faults, image, c.second_differs_only));
    const Bytes before = device->flash();
    TempFile file(image, "firmware.bin");
    RecordingFrontEnd front_end;
    EXPECT_EQ(update(file.path(), front_end), c.result);
    EXPECT_EQ(front_end.messages, Lines{c.message});
    // The hasher wrote nothing; the first copy holds the image whatever the copier did.
    const Bytes after = device->flash();
    if (c.second_differs_only) {
        EXPECT_EQ(Bytes(after.begin() + kFirst, after.begin() + kFirst + kImageSize), image);
    } else {
        EXPECT_EQ(after, before);
    }
    EXPECT_TRUE(device->waitUntil([&] { return device->countDeviceCommand("WRUN") == 2; }, std::chrono::seconds(2)));
    expectClosed();
}

INSTANTIATE_TEST_SUITE_P(Table, FastProgramSilent, ::testing::ValuesIn(kSilentCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
