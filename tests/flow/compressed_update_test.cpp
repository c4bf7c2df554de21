// The fast update with an image that compresses, end to end against the
// simulated device: the differing sectors go through the flash writer on the
// module, not the loader's flash upload; both copies hold the image after;
// a frame that arrives corrupt or an answer that is lost is sent again, and
// a device unplugged mid-stream or a writer that never starts ends with its
// message and never a success.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "update/compressed_runs.h"
#include "update/fast_update.h"
#include "link/serialport.h"
#include "flash_writer_protocol.h"
#include "loader/flash_writer_program.h"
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

// Like a firmware: code-like words, tables, strings and zero-filled gaps,
// so that it compresses to about half; `seed` makes another version.
Bytes firmwareLike(size_t size, uint32_t seed) {
    static const char* const kWords[] = {"\x12\xc1\xf0\x09\x31", "\x0c\x02\x1d\xf0", "wifi_station_connect",
                                         "\xc0\x20\x00\xdb", "\x00\x00\x00\x00\x00\x00\x00\x00", "error %d\n",
                                         "\x41\x00\x10\x40", "pelorus"};
    Bytes image;
    uint32_t x = seed;
    while (image.size() < size) {
        x = x * 1103515245u + 12345u;
        const std::string word = kWords[(x >> 16) % 8];
        image.insert(image.end(), word.begin(), word.end());
        image.push_back(static_cast<uint8_t>(x >> 24));
        if ((x >> 8) % 97 == 0) image.insert(image.end(), 300, 0);
    }
    image.resize(size);
    return image;
}

bool holds(const Bytes& flash, uint32_t at, const Bytes& image) {
    return std::equal(image.begin(), image.end(), flash.begin() + at);
}

class CompressedUpdate : public SimLoaderTest {
protected:
    void TearDown() override {
        fast_update_set_route(FastUpdateRoute::Cheaper);
        SimLoaderTest::TearDown();
    }
    RawUpdateResult update(const Bytes& image, RecordingFrontEnd& front_end) {
        TempFile file(image, "firmware.bin");
        StdoutCapture capture;
        RawUpdateResult result = run_fast_update(device->slavePath(), file.path(), front_end);
        log = capture.text();
        return result;
    }
    // The flash addresses the writer was given, from its upload; nothing
    // when it was not loaded (the second of three programs).
    std::optional<Words> writerSectors() const {
        Bytes upload;
        int seen = 0;
        for (const auto& r : device->requests()) {
            if (r.command == sim::RAM_DOWNLOAD_BEGIN) ++seen;
            if (seen == 2 && r.command == sim::RAM_DOWNLOAD_DATA) upload.insert(upload.end(), r.payload.begin() + 16, r.payload.end());
        }
        if (seen != 3) return std::nullopt;
        const uint32_t sectors = payloadWords(upload, 0, 1)[0];
        if (upload.size() < kFlashWriterProgramSize + 4 * sectors) return std::nullopt;
        return payloadWords(upload, kFlashWriterProgramSize, sectors);
    }
    std::string log;
};

struct WriteCase {
    const char* name;
    FastUpdateRoute route;
    bool compressible;  // else random bytes
    uint32_t size;
    bool first_holds_old;   // else the flash holds 0x5A everywhere
    Words changed_sectors;  // of the first copy, over the old version
    Words written;          // the sectors the writer was given; empty: it did not run
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

Words range(uint32_t first, uint32_t count) {
    Words out;
    for (uint32_t i = 0; i < count; ++i) out.push_back(kFirst + (first + i) * kSector);
    return out;
}

Words join(Words a, const Words& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const WriteCase kWriteCases[] = {
    // Every sector differs: all go through the writer, the last one short and not whole words.
    {"NewImage", FastUpdateRoute::Cheaper, true, 100001, false, {}, range(0, 25)},
    // Two stretches of a version the module holds: exactly they are sent
    // (the loader's erase would have taken a sector more for each).
    {"TwoStretches", FastUpdateRoute::Cheaper, true, 100000, true, join(range(3, 5), range(15, 9)),
     join(range(3, 5), range(15, 9))},
    // A short last sector does not pay for the writer's upload: it goes as it is.
    {"LastSectorOnly", FastUpdateRoute::Cheaper, true, 100000, true, range(24, 1), {}},
    // Nor does an image that does not compress ...
    {"Incompressible", FastUpdateRoute::Cheaper, false, 30000, false, {}, {}},
    // ... which the writer takes all the same, in stored blocks.
    {"IncompressibleThroughWriter", FastUpdateRoute::Writer, false, 30000, false, {}, range(0, 8)},
};

class CompressedWrites : public CompressedUpdate, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(CompressedWrites, LeaveBothCopies) {
    const WriteCase& c = GetParam();
    sim::Options options;
    options.fill_flash = 0x5A;  // a sector written without its erase would show
    startDevice(options);
    fast_update_set_route(c.route);
    const Bytes image = c.compressible ? firmwareLike(c.size, 1) : patternImage(c.size, 9);
    if (c.first_holds_old) {
        Bytes old = image;
        for (uint32_t address : c.changed_sectors) old[address - kFirst + 100] ^= 0x08;
        ASSERT_TRUE(device->writeFlash(kFirst, old));
        ASSERT_TRUE(device->writeFlash(kSecond, old));
    }
    const Bytes before = device->flash();
    RecordingFrontEnd front_end;
    EXPECT_EQ(update(image, front_end), RawUpdateResult::Success) << log;
    const uint32_t sectors = (c.size + kSector - 1) / kSector;
    const auto sent = static_cast<uint32_t>(c.first_holds_old ? c.changed_sectors.size() : sectors);
    EXPECT_EQ(front_end.messages, Lines{std::string(kRawUpdateSucceeded) + "\n" + fast_update_written_text(sent, sectors)});
    const Bytes after = device->flash();
    EXPECT_TRUE(holds(after, kFirst, image)) << "first copy";
    EXPECT_TRUE(holds(after, kSecond, image)) << "second copy";
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + kFirst, after.begin()));

    const std::optional<Words> written = writerSectors();
    if (c.written.empty()) {
        EXPECT_FALSE(written.has_value());
        EXPECT_FALSE(requestsOf(sim::FLASH_DOWNLOAD_DATA).empty());
    } else {
        EXPECT_EQ(written, c.written);
        // Nothing of the image went through the loader's flash upload.
        EXPECT_TRUE(requestsOf(sim::FLASH_DOWNLOAD_DATA).empty());
        // The writer erased only its sectors: the rest after the first copy is as it was.
        EXPECT_TRUE(std::equal(before.begin() + kFirst + sectors * kSector, before.begin() + kSecond,
                               after.begin() + kFirst + sectors * kSector));
    }
    EXPECT_EQ(device->faultText(), "");
    EXPECT_TRUE(device->waitUntil([&] { return device->countDeviceCommand("WRUN") == 2; }, std::chrono::seconds(2)));
    EXPECT_EQ(espcomm_settings.session_open, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, CompressedWrites, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FaultCase {
    const char* name;
    void (*set)(sim::Faults&);
    RawUpdateResult result;
    const char* message;      // its first line
    const char* log_line;     // what the diagnostic log says happened
    bool first_copy_touched;  // else the flash is as it was
    int wrun;                 // "WRUN" sent: 2 after a success or a silent program, 0 after a failure
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

const FaultCase kFaultCases[] = {
    // A byte of the third frame arrives changed: the writer does not write
    // that frame and asks for it again.
    {"CorruptFrame", [](sim::Faults& f) { f.corrupt_program_byte = 2 * 2060 + 700; }, RawUpdateResult::Success,
     kRawUpdateSucceeded, "frame 2 did not check, sent again", true, 2},
    // The answer to the second frame is lost: the frame is sent again and
    // only answered, not written twice.
    {"LostAnswer", [](sim::Faults& f) { f.drop_program_answer = 2; }, RawUpdateResult::Success, kRawUpdateSucceeded,
     "no answer to frame 1, sent again", true, 2},
    // A write of the first copy that does not hold: the copier finds it
    // before it touches the second copy.
    {"FirstCopyDoesNotHold", [](sim::Faults& f) { f.corrupt_copy_at = kFirst + 30000; }, RawUpdateResult::VerifyFailed,
     "Проверка прошивки не прошла: первая копия не совпадает с образом.", "the second copy left as it was", true, 0},
    {"UnpluggedMidStream", [](sim::Faults& f) { f.hang_up_after_program_bytes = 5000; },
     RawUpdateResult::FirstCopyFailed, kRawUpdateFirstFailed, "espcomm_write_stream", true, 0},
    // The loader takes the writer but it never runs (the second program).
    {"WriterNeverStarts", [](sim::Faults& f) { f.never_run_program = 2; }, RawUpdateResult::FirstCopyFailed,
     kFastUpdateWriterSilent, "flash writer: did not start", false, 2},
};

class CompressedFaults : public CompressedUpdate, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(CompressedFaults, EndWithTheirMessageNeverAFalseSuccess) {
    const FaultCase& c = GetParam();
    sim::Options options;
    options.fill_flash = 0x5A;
    c.set(options.faults);
    startDevice(options);
    const Bytes image = firmwareLike(60000, 2);
    const Bytes before = device->flash();
    RecordingFrontEnd front_end;
    EXPECT_EQ(update(image, front_end), c.result) << log;
    ASSERT_EQ(front_end.messages.size(), 1u);
    EXPECT_EQ(front_end.messages[0].substr(0, front_end.messages[0].find('\n')), c.message);
    EXPECT_NE(log.find(c.log_line), std::string::npos) << log;
    const Bytes after = device->flash();
    if (c.result == RawUpdateResult::Success) {
        EXPECT_TRUE(holds(after, kFirst, image));
        EXPECT_TRUE(holds(after, kSecond, image));
    } else {
        // The second copy is never touched before the first is written whole.
        EXPECT_TRUE(std::equal(before.begin() + kSecond, before.end(), after.begin() + kSecond));
        EXPECT_EQ(std::equal(before.begin(), before.end(), after.begin()), !c.first_copy_touched);
    }
    if (device->hungUp()) {
        EXPECT_NE(front_end.messages[0].find("отключилось"), std::string::npos);
    } else {
        EXPECT_TRUE(device->waitUntil([&] { return device->countDeviceCommand("WRUN") == c.wrun; },
                                      std::chrono::seconds(2)));
    }
    EXPECT_EQ(espcomm_settings.session_open, 0);
    EXPECT_EQ(serialport_is_connected(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, CompressedFaults, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An image with an erased stretch: its frames there unpack 32 KiB each from a
// few dozen stream bytes, so each goes out whole as the lead of the frame
// before it.
Bytes withErasedStretch(size_t code_before, size_t erased, size_t code_after) {
    Bytes image = firmwareLike(code_before, 4);
    image.insert(image.end(), erased, 0xFF);
    const Bytes after = firmwareLike(code_after, 5);
    image.insert(image.end(), after.begin(), after.end());
    return image;
}

// The frames the update cuts the image into over a flash where every sector differs.
std::vector<WriterFrame> framesOf(const Bytes& image) {
    FastUpdatePlan plan;
    const auto size = static_cast<uint32_t>(image.size());
    plan.writes.push_back({0, (size + kSector - 1) / kSector, size});
    return compress_runs(image, plan, kFirst).frames;
}

// Frame i+1 fits whole in the lead (counted without escapes, so surely).
bool smallFrame(const std::vector<WriterFrame>& frames, size_t i) {
    return frames[i].length + 2 * (2 + WRITER_FRAME_HEADER + WRITER_FRAME_CHECK) <= WRITER_LEAD;
}

// The frame before a small one: the first in the middle of the stream, or
// the one before the last.
std::optional<size_t> frameBeforeASmallOne(const Bytes& image, bool at_the_end) {
    const std::vector<WriterFrame> frames = framesOf(image);
    const size_t n = frames.size();
    if (n < 3) return std::nullopt;
    if (at_the_end) return smallFrame(frames, n - 1) ? std::optional<size_t>(n - 2) : std::nullopt;
    for (size_t i = 0; i + 2 < n; ++i)
        if (smallFrame(frames, i + 1)) return i;
    return std::nullopt;
}

struct SmallFrameCase {
    const char* name;
    Bytes image;
    bool small_is_last;
};

void PrintTo(const SmallFrameCase& c, std::ostream* os) { *os << c.name; }

class LostAnswerBeforeSmallFrame : public CompressedUpdate, public ::testing::WithParamInterface<SmallFrameCase> {};

// The answer to frame i is lost while frame i+1 is already whole on the
// line: the module's answer to i+1 shows i taken too. The update succeeds
// without sending anything again, where it used to wait for frame i's
// answer, send i again, and end as a module that stopped answering (or, at
// the stream's end, as a garbled answer).
TEST_P(LostAnswerBeforeSmallFrame, IsTakenFromTheLaterAnswer) {
    const SmallFrameCase& c = GetParam();
    const std::optional<size_t> before_small = frameBeforeASmallOne(c.image, c.small_is_last);
    ASSERT_TRUE(before_small.has_value());
    sim::Options options;
    options.fill_flash = 0x5A;
    // The writer's answers are counted from frame 0's.
    options.faults.drop_program_answer = static_cast<int>(*before_small) + 1;
    startDevice(options);
    fast_update_set_route(FastUpdateRoute::Writer);
    RecordingFrontEnd front_end;
    EXPECT_EQ(update(c.image, front_end), RawUpdateResult::Success) << log;
    ASSERT_EQ(front_end.messages.size(), 1u);
    EXPECT_EQ(front_end.messages[0].substr(0, front_end.messages[0].find('\n')), kRawUpdateSucceeded);
    // The answer lost was frame i's, and nothing else went wrong.
    const std::string lost = "answer " + std::to_string(*before_small + 1) + " of the program that reads the line lost";
    std::vector<sim::Event> faults;
    for (const sim::Event& event : device->events())
        if (event.kind == sim::Event::Fault) faults.push_back(event);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].text, lost);
    EXPECT_EQ(log.find("sent again"), std::string::npos) << log;
    const Bytes after = device->flash();
    EXPECT_TRUE(holds(after, kFirst, c.image));
    EXPECT_TRUE(holds(after, kSecond, c.image));
    EXPECT_EQ(espcomm_settings.session_open, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, LostAnswerBeforeSmallFrame,
                         ::testing::Values(SmallFrameCase{"InTheMiddle", withErasedStretch(8000, 300 * 1024, 8000), false},
                                           SmallFrameCase{"AtTheEnd", withErasedStretch(20000, 100 * 1024, 0), true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A module that goes silent mid-stream: the frame is tried four times (each
// wait the line's time at 9600 baud and the module's erases: this takes
// about half a minute), then
// the update ends as a failed write of the first copy, the module left to a
// plain retry (no "WRUN"), the second copy untouched.
TEST_F(CompressedUpdate, SilentMidStreamEndsAfterItsTries) {
    sim::Options options;
    options.fill_flash = 0x5A;
    options.faults.silent_after_bytes = 15000;
    startDevice(options);
    const Bytes image = firmwareLike(60000, 3);
    const Bytes before = device->flash();
    RecordingFrontEnd front_end;
    EXPECT_EQ(update(image, front_end), RawUpdateResult::FirstCopyFailed) << log;
    // The line under the message names the frame the module stopped at.
    ASSERT_EQ(front_end.messages.size(), 1u);
    const std::string& message = front_end.messages[0];
    const std::string first_line = std::string(kRawUpdateFirstFailed) + "\n";
    EXPECT_EQ(message.substr(0, first_line.size()), first_line) << message;
    const std::string reason = message.substr(std::min(first_line.size(), message.size()));
    EXPECT_EQ(reason.rfind("Модуль Wi-Fi перестал отвечать на блоке ", 0), 0u) << reason;
    EXPECT_NE(reason.find(" первой копии. Проверьте кабель USB"), std::string::npos) << reason;
    EXPECT_NE(log.find("after 4 tries"), std::string::npos) << log;
    const Bytes after = device->flash();
    EXPECT_TRUE(std::equal(before.begin() + kSecond, before.end(), after.begin() + kSecond));
    EXPECT_EQ(device->countDeviceCommand("WRUN"), 0);
    EXPECT_EQ(espcomm_settings.session_open, 0);
}

}  // namespace
