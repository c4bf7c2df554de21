// The fast update of a next release, end to end against the simulated
// device: the module holds the last build in both copies and its file lies
// beside the new one (or is named by --base); the new build goes over the
// line as its difference from it, the module rebuilds it from the second
// copy and writes the first, checks it, then copies the second. A base the
// module does not hold whole is not used; a lost answer or a corrupt frame
// is sent again; a device unplugged mid-stream leaves the second copy
// holding the base, so the retry still sends only the difference.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "update/fast_update.h"
#include "kept/image_store.h"
#include "update/update_stage.h"
#include "link/serialport.h"
#include "loader/session.h"
#include "program_builds.h"
#include "sim/protocol.h"
#include "sim_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFirst = 0x001000;
constexpr uint32_t kSecond = 0x101000;

const Bytes& oldBuild() {
    static const Bytes build = program_build(160, 0, false);
    return build;
}
const Bytes& newBuild() {
    static const Bytes build = program_build(160, 700, true);
    return build;
}

bool holds(const Bytes& flash, uint32_t at, const Bytes& image) {
    return std::equal(image.begin(), image.end(), flash.begin() + at);
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The front end's stage lines, as the window and the command line get them.
class StagedFrontEnd : public RecordingFrontEnd {
public:
    LoaderProgress* progress() override { return &stage_; }
    // The last line said while the first copy's bytes went out.
    std::string sendingLine() const {
        for (auto line = lines.rbegin(); line != lines.rend(); ++line)
            if (line->starts_with("Разность от ") || line->starts_with("Запись изменённых секторов")) return *line;
        return "";
    }
    std::vector<std::string> lines;

private:
    StageProgress stage_{UpdateKind::Fast, 0, this, [this](const std::string& line) { lines.push_back(line); }};
};

class DifferenceUpdate : public SimLoaderTest {
protected:
    void TearDown() override {
        fast_update_set_base("");
        SimLoaderTest::TearDown();
    }
    // The module holds `second` in its second copy and the old build in its first.
    void start(const Bytes& second, void (*set)(sim::Faults&) = nullptr) {
        sim::Options options;
        options.fill_flash = 0x5A;
        if (set) set(options.faults);
        startDevice(options);
        ASSERT_TRUE(device->writeFlash(kFirst, oldBuild()));
        ASSERT_TRUE(device->writeFlash(kSecond, second));
    }
    RawUpdateResult update(RecordingFrontEnd& front_end) {
        StdoutCapture capture;
        RawUpdateResult result = run_fast_update(device->slavePath(), image.path(), front_end);
        log = capture.text();
        return result;
    }
    std::string firstLine(const RecordingFrontEnd& front_end) const {
        return front_end.messages.empty() ? "" : front_end.messages[0].substr(0, front_end.messages[0].find('\n'));
    }
    std::string secondLine(const RecordingFrontEnd& front_end) const {
        if (front_end.messages.empty()) return "";
        const size_t eol = front_end.messages[0].find('\n');
        return eol == std::string::npos ? "" : front_end.messages[0].substr(eol + 1);
    }
    TempFile image{newBuild(), "wifi-1.5.bin"};
    std::filesystem::path folder = std::filesystem::path(image.path()).parent_path();
    std::string log;
};

// What the second copy holds beside the base, or the first copy instead of it.
enum class Held { Base, LastSectorChanged, MiddleSectorChanged, OtherImage };

struct BaseCase {
    const char* name;
    bool beside;              // the old build's file lies beside the new one
    bool named;               // ... or is named by --base (in another folder)
    Held second;              // what the second copy holds
    bool difference_sent;     // else the update goes the way it went before
    const char* log_line;
    Held first = Held::Base;  // what the first copy holds
};

// The old build, or what a copy holds in its stead: one byte of the short
// last sector changed (the sector digests do not cover it), one byte of a
// sector in the middle changed (they do), or another image of its size.
Bytes heldImage(Held held) {
    Bytes bytes = oldBuild();
    switch (held) {
    case Held::Base: break;
    case Held::LastSectorChanged: bytes[bytes.size() - 3] ^= 0x20; break;
    case Held::MiddleSectorChanged: bytes[5 * 4096 + 10] ^= 0x20; break;
    case Held::OtherImage:
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
        break;
    }
    return bytes;
}

void PrintTo(const BaseCase& c, std::ostream* os) { *os << c.name; }

const BaseCase kBaseCases[] = {
    {"BesideTheNewImage", true, false, Held::Base, true, "difference from "},
    {"NamedByBase", false, true, Held::Base, true, "difference from "},
    // The sector digests cannot see the base's short last sector: the
    // writer's own check of the base finds it, before it writes anything.
    {"SecondCopyChangedInTheLastSector", true, false, Held::LastSectorChanged, false,
     "flash writer: the module does not hold the base"},
    // The base in one copy only: the difference is read from the second
    // copy, so only a second copy that holds it whole lets it be taken.
    {"OnlyTheFirstCopyHoldsIt", true, false, Held::MiddleSectorChanged, false,
     "not taken: its sector 5 differs from the second copy"},
    {"OnlyTheFirstCopyHoldsItNamed", false, true, Held::MiddleSectorChanged, false,
     "does not match the module's second copy: going on without it"},
    {"OnlyTheSecondCopyHoldsIt", true, false, Held::Base, true, "difference from ", Held::OtherImage},
    {"OnlyTheSecondCopyHoldsItNamed", false, true, Held::Base, true, "difference from ", Held::MiddleSectorChanged},
    // No base anywhere: the compressed update as before.
    {"NoBase", false, false, Held::Base, false, "compressed: "},
};

class DifferenceBases : public DifferenceUpdate, public ::testing::WithParamInterface<BaseCase> {};

TEST_P(DifferenceBases, LeaveBothCopiesWithTheNewImage) {
    const BaseCase& c = GetParam();
    ASSERT_NE(oldBuild().size() % 4096, 0u);
    ASSERT_NO_FATAL_FAILURE(start(heldImage(c.second)));
    ASSERT_TRUE(device->writeFlash(kFirst, heldImage(c.first)));
    if (c.beside) writeFile(folder / "wifi-1.4.bin", oldBuild());
    TempFile elsewhere(oldBuild(), "last.bin");
    if (c.named) fast_update_set_base(elsewhere.path());
    StagedFrontEnd front_end;
    EXPECT_EQ(update(front_end), RawUpdateResult::Success) << log;
    EXPECT_EQ(firstLine(front_end), kRawUpdateSucceeded);
    const std::string base_name = c.named ? "last.bin" : "wifi-1.4.bin";
    EXPECT_EQ(secondLine(front_end).rfind("Разность от " + base_name + ": по линии передано ", 0) == 0,
              c.difference_sent)
        << secondLine(front_end);
    // The stage line names the difference while it goes out, the sectors when they do.
    EXPECT_TRUE(front_end.sendingLine().starts_with(c.difference_sent ? "Разность от " + base_name + "… · "
                                                                      : std::string("Запись изменённых секторов · ")))
        << front_end.sendingLine();
    EXPECT_NE(log.find(c.log_line), std::string::npos) << log;
    const Bytes after = device->flash();
    EXPECT_TRUE(holds(after, kFirst, newBuild())) << "first copy";
    EXPECT_TRUE(holds(after, kSecond, newBuild())) << "second copy";
    EXPECT_TRUE(requestsOf(sim::FLASH_DOWNLOAD_DATA).empty());
    EXPECT_EQ(device->faultText(), "");
    EXPECT_EQ(espcomm_settings.session_open, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, DifferenceBases, ::testing::ValuesIn(kBaseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A base named by --base that the module does not hold is said in the log
// and left; the update goes on without it.
TEST_F(DifferenceUpdate, ANamedBaseTheModuleDoesNotHoldIsLeft) {
    ASSERT_NO_FATAL_FAILURE(start(oldBuild()));
    Bytes other = oldBuild();
    other[100] ^= 1;
    TempFile elsewhere(other, "other.bin");
    fast_update_set_base(elsewhere.path());
    RecordingFrontEnd front_end;
    EXPECT_EQ(update(front_end), RawUpdateResult::Success) << log;
    EXPECT_EQ(secondLine(front_end).rfind("Разность", 0), std::string::npos);
    EXPECT_NE(log.find("does not match the module's second copy: going on without it"), std::string::npos) << log;
    EXPECT_TRUE(holds(device->flash(), kSecond, newBuild()));
}

struct StreamFault {
    const char* name;
    void (*set)(sim::Faults&);
    const char* log_line;
};

void PrintTo(const StreamFault& c, std::ostream* os) { *os << c.name; }

class DifferenceStreamFaults : public DifferenceUpdate, public ::testing::WithParamInterface<StreamFault> {};

// A frame of the difference that arrives corrupt, or whose answer is lost,
// is sent again: the update succeeds.
TEST_P(DifferenceStreamFaults, AreSentAgain) {
    const StreamFault& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(oldBuild(), c.set));
    writeFile(folder / "wifi-1.4.bin", oldBuild());
    RecordingFrontEnd front_end;
    EXPECT_EQ(update(front_end), RawUpdateResult::Success) << log;
    EXPECT_EQ(secondLine(front_end).rfind("Разность от wifi-1.4.bin", 0), 0u) << secondLine(front_end);
    EXPECT_NE(log.find(c.log_line), std::string::npos) << log;
    const Bytes after = device->flash();
    EXPECT_TRUE(holds(after, kFirst, newBuild()));
    EXPECT_TRUE(holds(after, kSecond, newBuild()));
}

INSTANTIATE_TEST_SUITE_P(Table, DifferenceStreamFaults,
                         ::testing::Values(StreamFault{"CorruptFrame", [](sim::Faults& f) { f.corrupt_program_byte = 30; },
                                                       "frame 0 did not check, sent again"},
                                           StreamFault{"LostAnswer", [](sim::Faults& f) { f.drop_program_answer = 1; },
                                                       "no answer to frame 0, sent again"},
                                           // Mid-stream: the second frame (the first is some 840
                                           // bytes on the line), and the last frame's answer.
                                           StreamFault{"CorruptSecondFrame",
                                                       [](sim::Faults& f) { f.corrupt_program_byte = 1000; },
                                                       "frame 1 did not check, sent again"},
                                           StreamFault{"LastAnswerLost", [](sim::Faults& f) { f.drop_program_answer = 3; },
                                                       "no answer to frame 2, sent again"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Between the base's match against the sector digests and the stream, the
// moment the update has chosen its way and says what it will send: a front
// end whose plan runs `meanwhile` then.
// `meanwhile` runs once the update has said how it will send: after the
// comparison (whose own plan comes first), before anything is written.
class MeanwhileFrontEnd : public RecordingFrontEnd {
public:
    void phase(LoaderPhase phase) override { phase_ = phase; }
    void plan(const WorkPlan&) override {
        if (meanwhile && phase_ != LoaderPhase::Comparing) std::exchange(meanwhile, nullptr)();
    }
    std::function<void()> meanwhile;

private:
    LoaderPhase phase_ = LoaderPhase::Connecting;
};

struct AfterMatch {
    const char* name;
    bool file_changed;         // the base's file is overwritten with another image
    bool second_copy_changed;  // a byte of the second copy, in a sector the digests matched, flips
    bool difference_sent;
    const char* log_line;
};

void PrintTo(const AfterMatch& c, std::ostream* os) { *os << c.name; }

class ChangedAfterMatching : public DifferenceUpdate, public ::testing::WithParamInterface<AfterMatch> {};

// What the base was matched as is what the difference is made from and what
// the module checks: a file changed afterwards changes neither (it was read
// once), and a second copy that no longer holds what its digests said is
// refused by the module's own check of the base before anything is written,
// so the update goes on without the base. Never a success with copies that
// do not hold the image.
TEST_P(ChangedAfterMatching, NeverEndsInAFalseSuccess) {
    const AfterMatch& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(oldBuild()));
    const std::filesystem::path base = folder / "wifi-1.4.bin";
    writeFile(base, oldBuild());
    MeanwhileFrontEnd front_end;
    front_end.meanwhile = [&] {
        if (c.file_changed) writeFile(base, heldImage(Held::OtherImage));
        if (c.second_copy_changed) device->writeFlash(kSecond + 5 * 4096 + 10, {static_cast<uint8_t>(oldBuild()[5 * 4096 + 10] ^ 0x20)});
    };
    EXPECT_EQ(update(front_end), RawUpdateResult::Success) << log;
    EXPECT_EQ(front_end.meanwhile, nullptr) << "the update never said what it would send";
    EXPECT_EQ(secondLine(front_end).rfind("Разность от wifi-1.4.bin: по линии передано ", 0) == 0, c.difference_sent)
        << secondLine(front_end);
    EXPECT_NE(log.find(c.log_line), std::string::npos) << log;
    EXPECT_NE(log.find("both copies verified"), std::string::npos) << log;
    const Bytes after = device->flash();
    EXPECT_TRUE(holds(after, kFirst, newBuild())) << "first copy";
    EXPECT_TRUE(holds(after, kSecond, newBuild())) << "second copy";
}

INSTANTIATE_TEST_SUITE_P(Table, ChangedAfterMatching,
                         ::testing::Values(AfterMatch{"BaseFile", true, false, true, "difference from "},
                                           AfterMatch{"SecondCopy", false, true, false,
                                                      "flash writer: the module does not hold the base"},
                                           AfterMatch{"Both", true, true, false,
                                                      "flash writer: the module does not hold the base"}),
                         [](const auto& info) { return std::string(info.param.name); });

class UnpluggedMidStream : public DifferenceUpdate, public ::testing::WithParamInterface<uint32_t> {};

// Unplugged mid-stream (in the first frame, or in the second, after the
// first frame's sectors of the first copy were written): a failed write of the
// first copy, the second copy still the base; plugged in again, the retry
// finds it and sends the difference once more.
TEST_P(UnpluggedMidStream, ThenARetry) {
    static uint32_t after_bytes;
    after_bytes = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(oldBuild(), [](sim::Faults& f) { f.hang_up_after_program_bytes = after_bytes; }));
    writeFile(folder / "wifi-1.4.bin", oldBuild());
    RecordingFrontEnd front_end;
    EXPECT_EQ(update(front_end), RawUpdateResult::FirstCopyFailed) << log;
    EXPECT_EQ(firstLine(front_end), kRawUpdateFirstFailed);
    EXPECT_TRUE(stored_images().empty()) << "a failed update keeps nothing";
    const Bytes cut = device->flash();
    EXPECT_TRUE(holds(cut, kSecond, oldBuild())) << "the second copy still holds the base";
    EXPECT_FALSE(holds(cut, kFirst, newBuild()));
    // Frames are answered only once their sectors are written: unplugged in
    // the second frame, the first frame's sectors hold the new image.
    const Bytes first_sector(newBuild().begin(), newBuild().begin() + 4096);
    EXPECT_EQ(holds(cut, kFirst, first_sector), after_bytes > 900) << "first sector";

    device->stop();
    ASSERT_NO_FATAL_FAILURE(startDevice());
    ASSERT_TRUE(device->writeFlash(0, cut));
    RecordingFrontEnd retry;
    EXPECT_EQ(update(retry), RawUpdateResult::Success) << log;
    EXPECT_EQ(secondLine(retry).rfind("Разность от wifi-1.4.bin", 0), 0u) << secondLine(retry);
    const Bytes after = device->flash();
    EXPECT_TRUE(holds(after, kFirst, newBuild()));
    EXPECT_TRUE(holds(after, kSecond, newBuild()));
    ASSERT_EQ(stored_images().size(), 1u);
    EXPECT_EQ(stored_images()[0].name, "wifi-1.5.bin");
}

INSTANTIATE_TEST_SUITE_P(AfterBytes, UnpluggedMidStream, ::testing::Values(200u, 1000u));

struct KeptCase {
    const char* name;
    bool fast;             // the first update: fast, else normal
    RawUpdateVerify check; // the normal update's check
    bool kept;             // its image is the next update's base
};

void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

class KeptImages : public DifferenceUpdate, public ::testing::WithParamInterface<KeptCase> {};

// An image written by one successful update, checked on the module or not,
// is kept in the user's data folder and found there as the base of the
// next, with no file beside the new image: its difference goes over the
// line, named by the kept image's file name.
TEST_P(KeptImages, AreTheNextUpdatesBase) {
    const KeptCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(newBuild()));
    {
        TempFile last(oldBuild(), "wifi-1.4.bin");
        RecordingFrontEnd front_end;
        StdoutCapture capture;
        const RawUpdateResult first = c.fast ? run_fast_update(device->slavePath(), last.path(), front_end)
                                             : run_raw_update_kept(device->slavePath(), last.path(), front_end, c.check);
        ASSERT_EQ(first, RawUpdateResult::Success) << capture.text();
    }
    ASSERT_TRUE(holds(device->flash(), kSecond, oldBuild()));
    EXPECT_EQ(stored_images().size(), c.kept ? 1u : 0u);

    StagedFrontEnd front_end;
    EXPECT_EQ(update(front_end), RawUpdateResult::Success) << log;
    EXPECT_EQ(secondLine(front_end).rfind("Разность от wifi-1.4.bin: по линии передано ", 0) == 0, c.kept)
        << secondLine(front_end);
    EXPECT_EQ(front_end.sendingLine().starts_with("Разность от wifi-1.4.bin… · "), c.kept) << front_end.sendingLine();
    const Bytes after = device->flash();
    EXPECT_TRUE(holds(after, kFirst, newBuild()));
    EXPECT_TRUE(holds(after, kSecond, newBuild()));
    // The new image is kept as the newest; the last stays while the bound allows.
    const std::vector<StoredImage> kept = stored_images();
    ASSERT_EQ(kept.size(), c.kept ? 2u : 1u);
    EXPECT_EQ(kept[0].name, "wifi-1.5.bin");
}

INSTANTIATE_TEST_SUITE_P(Table, KeptImages,
                         ::testing::Values(KeptCase{"Fast", true, RawUpdateVerify::Off, true},
                                           KeptCase{"NormalChecked", false, RawUpdateVerify::On, true},
                                           KeptCase{"NormalUnchecked", false, RawUpdateVerify::Off, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The line's time and the whole update's apart: the module's own work
// (every sector of the first copy rewritten, both copies hashed) is most of it.
TEST(DifferenceText, SaysTheBaseTheBytesTheLineTimeAndTheWhole) {
    EXPECT_EQ(fast_update_difference_text({"wifi-1.4.bin", 2345, 2.44}, 9.02),
              "Разность от wifi-1.4.bin: по линии передано 2345 байт за 2,4 с (вся прошивка заняла 9,0 с); вторую "
              "копию модуль записал сам, обе копии проверены.");
    EXPECT_EQ(fast_update_difference_text({"wifi-1.4.bin", 93, 0.11}, 75.4),
              "Разность от wifi-1.4.bin: по линии передано 93 байта за 0,1 с (вся прошивка заняла 1 мин 15 с); вторую "
              "копию модуль записал сам, обе копии проверены.");
}

}  // namespace
