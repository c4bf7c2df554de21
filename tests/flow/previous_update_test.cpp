// Back to the last release, against the simulated device: the module's
// digests say which kept image it holds, the record gives this device's
// successful update before it, and that image is written back the fast way
// (its difference from the image the module holds). Each refusal is told in
// words before anything is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kept/image_store.h"
#include "kept/update_record.h"
#include "link/serialport.h"
#include "loader/flash_verify.h"
#include "loader/session.h"
#include "program_builds.h"
#include "sim_fixture.h"
#include "temp_file.h"
#include "update/previous_update.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFirst = 0x001000;
constexpr uint32_t kSecond = 0x101000;
const std::string kSerial = "1001";

// Three releases of one firmware, each a small change of the last.
const Bytes& release(int n) {
    static const Bytes builds[3] = {program_build(120, 0, false), program_build(120, 500, false),
                                    program_build(120, 900, true)};
    return builds[n];
}
std::string nameOf(int n) { return "wifi-1." + std::to_string(n) + ".bin"; }
std::string md5Of(const Bytes& bytes) { return md5_text(md5_of(bytes.data(), bytes.size())); }

bool holds(const Bytes& flash, uint32_t at, const Bytes& image) {
    return std::equal(image.begin(), image.end(), flash.begin() + at);
}

struct Update {
    int image;           // release index
    const char* serial;  // of the device updated
    UpdateOutcome outcome = UpdateOutcome::Success;
    UpdateWay way = UpdateWay::Normal;
};

struct PreviousCase {
    const char* name;
    std::vector<Update> record;  // in the order they were written
    std::vector<int> kept;       // releases the store still has
    int held;                    // the release the copies hold; -1 an image nobody kept
    const char* serial;          // the device's, as the port list gives it
    int back_to;                 // the release written back; -1 refused
    std::string refusal;         // its message
    int second_held = -2;        // the second copy's release instead of the first's; -1 an image nobody kept
};

void PrintTo(const PreviousCase& c, std::ostream* os) { *os << c.name; }

class PreviousUpdate : public SimLoaderTest, public ::testing::WithParamInterface<PreviousCase> {
protected:
    void TearDown() override {
        std::filesystem::remove_all(folder);
        SimLoaderTest::TearDown();
    }
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("pelorus-previous-test-" + std::to_string(::getpid()));
    std::string record_path = (folder / "updates.csv").string();
};

TEST_P(PreviousUpdate, WritesBackTheReleaseBeforeOrSaysWhyNot) {
    const PreviousCase& c = GetParam();
    std::filesystem::create_directories(folder);
    StdoutCapture capture;
    const UpdateRecord record(record_path, "");
    std::time_t when = 1'700'000'000;
    for (const Update& u : c.record) {
        UpdateRecordRow row;
        row.when = when += 60;
        row.port = "ttyUSB0";
        row.serial = u.serial;
        row.image = "/releases/" + nameOf(u.image);
        row.image_size = release(u.image).size();
        row.image_md5 = md5Of(release(u.image));
        row.way = u.way;
        row.outcome = u.outcome;
        record.append(row);
    }
    for (int n : c.kept) image_store_keep(release(n), "/releases/" + nameOf(n));
    const Bytes held = c.held >= 0 ? release(c.held) : patternImage(release(0).size(), 7);
    startDevice();
    ASSERT_TRUE(device->writeFlash(kFirst, held));
    const Bytes unknown = patternImage(release(0).size(), 8);
    ASSERT_TRUE(device->writeFlash(kSecond, c.second_held == -2   ? held
                                            : c.second_held == -1 ? unknown
                                                                  : release(c.second_held)));

    RecordingFrontEnd front_end;
    const std::optional<PreviousImage> chosen =
        choose_previous_image(device->slavePath(), c.serial, record_path, front_end);
    if (c.back_to < 0) {
        EXPECT_FALSE(chosen);
        ASSERT_EQ(front_end.messages.size(), 1u) << capture.text();
        EXPECT_EQ(front_end.messages[0], c.refusal);
        EXPECT_TRUE(holds(device->flash(), kFirst, held)) << "nothing written";
        EXPECT_EQ(serialport_is_connected(), 0);
        return;
    }
    ASSERT_TRUE(chosen) << (front_end.messages.empty() ? capture.text() : front_end.messages[0]);
    EXPECT_EQ(chosen->name, nameOf(c.back_to));
    EXPECT_EQ(chosen->md5, md5Of(release(c.back_to)));
    EXPECT_TRUE(front_end.messages.empty());

    EXPECT_EQ(run_previous_update(device->slavePath(), *chosen, front_end), RawUpdateResult::Success)
        << capture.text();
    const Bytes after = device->flash();
    EXPECT_TRUE(holds(after, kFirst, release(c.back_to)));
    EXPECT_TRUE(holds(after, kSecond, release(c.back_to)));
    // The difference from what the second copy held went over the line.
    ASSERT_EQ(front_end.messages.size(), 1u);
    EXPECT_EQ(front_end.messages[0].find("Разность от " + nameOf(c.held) + ": ") != std::string::npos,
              c.second_held == -2)
        << front_end.messages[0];
    // Kept again under its own name, as the newest.
    ASSERT_FALSE(stored_images().empty());
    EXPECT_EQ(stored_images()[0].name, nameOf(c.back_to));
}

const std::string kOther = "1002";

INSTANTIATE_TEST_SUITE_P(
    Table, PreviousUpdate,
    ::testing::Values(
        PreviousCase{"TheReleaseBefore", {{0, kSerial.c_str()}, {1, kSerial.c_str()}}, {0, 1}, 1, kSerial.c_str(), 0, ""},
        // Rows of another device, failures, packages and the same image again
        // are passed over; the last successful update of another image counts.
        PreviousCase{"PassesOverWhatDoesNotCount",
                     {{0, kSerial.c_str()},
                      {1, kSerial.c_str()},
                      {2, kOther.c_str()},
                      {0, kSerial.c_str(), UpdateOutcome::Failed},
                      {2, kSerial.c_str(), UpdateOutcome::Success, UpdateWay::Package},
                      {2, kSerial.c_str()},
                      {2, kSerial.c_str(), UpdateOutcome::Success, UpdateWay::Nothing}},
                     {0, 1, 2},
                     2,
                     kSerial.c_str(),
                     1,
                     ""},
        // Went back from 1.1 to 1.0 before: back again means 1.1.
        PreviousCase{"BackAndForth",
                     {{0, kSerial.c_str()}, {1, kSerial.c_str()}, {0, kSerial.c_str()}},
                     {0, 1},
                     0,
                     kSerial.c_str(),
                     1,
                     ""},
        PreviousCase{"NoSerialNumber", {{0, ""}, {1, ""}}, {0, 1}, 1, "", -1, kPreviousNoSerial},
        PreviousCase{"HeldImageKeptByNobody", {{0, kSerial.c_str()}, {1, kSerial.c_str()}}, {0, 1}, -1,
                     kSerial.c_str(), -1, kPreviousHeldUnknown},
        PreviousCase{"HeldImageNotInThisDevicesRecord", {{0, kOther.c_str()}, {1, kOther.c_str()}}, {0, 1}, 1,
                     kSerial.c_str(), -1, kPreviousHeldUnknown},
        PreviousCase{"CopiesHoldTwoKeptReleases", {{0, kSerial.c_str()}, {1, kSerial.c_str()}}, {0, 1}, 1,
                     kSerial.c_str(), -1, kPreviousCopiesDiffer, 0},
        // A second copy nobody kept: the first copy's release is the one held.
        PreviousCase{"OneCopyAnUnknownFirmware", {{0, kSerial.c_str()}, {1, kSerial.c_str()}}, {0, 1}, 1,
                     kSerial.c_str(), 0, "", -1},
        PreviousCase{"NoEarlierUpdate", {{1, kSerial.c_str()}, {0, kSerial.c_str(), UpdateOutcome::Failed}}, {0, 1},
                     1, kSerial.c_str(), -1, kPreviousNoEarlier},
        PreviousCase{"ImageNoLongerKept", {{0, kSerial.c_str()}, {1, kSerial.c_str()}}, {1}, 1, kSerial.c_str(), -1,
                     previous_not_kept_message(nameOf(0), md5Of(release(0)))}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
