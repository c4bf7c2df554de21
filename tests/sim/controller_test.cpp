// The device controller: which bytes switch the module between firmware, ROM
// loader and the package loader, and what each mode answers.
#include "device_fixture.h"

#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "sim/controller.h"
#include "sim/protocol.h"

namespace {

const Bytes kNoise = sim::Controller::bootNoise();
const Bytes kAsk = text("ASK106\r\n");
const Bytes kTst = text("TST OK\r\n");

Bytes operator+(const Bytes& a, const Bytes& b) { return concat(a, b); }

// The eight answers to a sync request as they go out on the line.
Bytes slipSyncAnswers() {
    Bytes body = concat(Bytes{1, sim::LOADER_SYNC, 2, 0}, words({sim::kSyncValue}));
    body.push_back(0);
    body.push_back(0);
    Bytes out;
    for (int i = 0; i < 8; ++i) out = out + Bytes{0xC0} + slipEscaped(body) + Bytes{0xC0};
    return out;
}

struct ModeCase {
    const char* name;
    std::vector<Bytes> writes;  // each written after the previous one has been served
    sim::Mode mode;
    std::vector<std::string> commands;  // device commands recognised, in order
    Bytes output;                       // everything the device sent back
};

class ModeTest : public DeviceTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeTest, EndsInTheRightModeWithTheRightAnswers) {
    const ModeCase& c = GetParam();
    start();
    Bytes output;
    size_t served = 0;
    for (const Bytes& w : c.writes) {
        tool->write(w);
        served += w.size();
        ASSERT_TRUE(device->waitUntil([&] { return device->received().size() == served; }, milliseconds(3000)));
        Bytes got = tool->readAvailable(milliseconds(100));
        output.insert(output.end(), got.begin(), got.end());
    }
    EXPECT_EQ(device->mode(), c.mode);
    std::vector<std::string> commands;
    for (const sim::Event& e : eventsOf(sim::Event::DeviceCommand)) commands.push_back(e.text);
    EXPECT_EQ(commands, c.commands);
    EXPECT_EQ(output, c.output);
}

const Bytes kSync = requestFrame(sim::LOADER_SYNC, syncPayload(), xorChecksum(syncPayload()));

INSTANTIATE_TEST_SUITE_P(
    Cases, ModeTest,
    ::testing::Values(
        ModeCase{"PowerUp", {}, sim::Mode::Firmware, {}, {}},
        ModeCase{"Wprg", {text("WPRG")}, sim::Mode::RomLoader, {"WPRG"}, kNoise},
        ModeCase{"WprgAmidOtherBytes", {text("xxWPxRGWPRGyy")}, sim::Mode::RomLoader, {"WPRG"}, kNoise},
        ModeCase{"WprgThenWrun", {text("WPRG"), text("WRUN")}, sim::Mode::Firmware, {"WPRG", "WRUN"}, kNoise},
        ModeCase{"WrunWrun", {text("WRUNWRUN")}, sim::Mode::Firmware, {"WRUN", "WRUN"}, {}},
        ModeCase{"TestRequests", {text("WRUN"), text("TST\r\n"), text("TST\r\n")}, sim::Mode::Firmware, {"WRUN"}, kTst + kTst},
        ModeCase{"TestRequestInPieces", {text("TS"), text("T\r"), text("\n")}, sim::Mode::Firmware, {}, kTst},
        ModeCase{"TestRequestWithoutLineEnd", {text("TST\n")}, sim::Mode::Firmware, {}, {}},
        ModeCase{"NoTestAnswerFromTheLoader", {text("WPRG"), text("TST\r\n")}, sim::Mode::RomLoader, {"WPRG"}, kNoise},
        ModeCase{"Prog", {text("PROG\xC0")}, sim::Mode::PackageLoader, {"PROG"}, kAsk},
        ModeCase{"ProgWithoutEnd", {text("PROG")}, sim::Mode::Firmware, {}, {}},
        ModeCase{"ProgAfterWprgBetweenFrames", {text("WPRG"), kSync, text("PROG\xC0")}, sim::Mode::PackageLoader,
                 {"WPRG", "PROG"}, kNoise + slipSyncAnswers() + kAsk},
        ModeCase{"WrunInsideALoaderFrameIsData", {text("WPRG"), text("\xC0WRUN\xC0")}, sim::Mode::RomLoader, {"WPRG"}, kNoise},
        ModeCase{"WrunBetweenLoaderFrames", {text("WPRG"), kSync, text("WRUN")}, sim::Mode::Firmware, {"WPRG", "WRUN"},
                 kNoise + slipSyncAnswers()},
        ModeCase{"WprgAgainRestartsTheLoader", {text("WPRG"), text("WPRG")}, sim::Mode::RomLoader, {"WPRG", "WPRG"},
                 kNoise + kNoise},
        ModeCase{"WrunLeavesThePackageLoader", {text("PROG\xC0"), text("WRUN")}, sim::Mode::Firmware, {"PROG", "WRUN"}, kAsk},
        ModeCase{"WprgLeavesThePackageLoader", {text("PROG\xC0"), text("ab\xC0"), text("WPRG")}, sim::Mode::RomLoader,
                 {"PROG", "WPRG"}, kAsk + kAsk + kNoise},
        ModeCase{"ProgAgainRestartsThePackageLoader", {text("PROG\xC0"), text("PROG\xC0")}, sim::Mode::PackageLoader,
                 {"PROG", "PROG"}, kAsk + kAsk}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// This process's descriptors on the device `path` (the simulator runs here).
int descriptorsOn(const std::string& path) {
    struct stat port {};
    if (::stat(path.c_str(), &port) != 0) return -1;
    int count = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        struct stat target {};
        if (::stat(fd.path().c_str(), &target) == 0 && S_ISCHR(target.st_mode) && target.st_rdev == port.st_rdev)
            ++count;
    }
    return count;
}

// The tool closes its port between operations; nothing is lost in between.
// Like a device, the simulator holds only its own end of the line: whoever
// has the port open is the tool, and it serves each new opener.
TEST_F(DeviceTest, ThePortMayBeOpenedAndClosedAnyNumberOfTimes) {
    start();
    EXPECT_EQ(descriptorsOn(device->slavePath()), 1) << "the tool's own";
    tool.reset();
    EXPECT_EQ(descriptorsOn(device->slavePath()), 0);
    for (int i = 0; i < 10; ++i) {
        tool = std::make_unique<ToolSide>(device->slavePath());
        tool->write(i % 2 ? "WRUN" : "WPRG");
        tool->write("TST\r\n");
        const Bytes answer = tool->readAvailable(milliseconds(50));
        if (i % 2) {
            EXPECT_TRUE(std::string(answer.begin(), answer.end()).ends_with("TST OK\r\n")) << "round " << i;
        }
        tool.reset();
        EXPECT_EQ(descriptorsOn(device->slavePath()), 0);
        // The device's end sees a hang-up until the next open.
        std::this_thread::sleep_for(milliseconds(30));
    }
    tool = std::make_unique<ToolSide>(device->slavePath());
    tool->discardInput();
    enterLoader();
    send(sim::LOADER_SYNC, syncPayload(), xorChecksum(syncPayload()));
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(answered(nextResponse(), sim::LOADER_SYNC, 0, 0)) << "answer " << i;
    EXPECT_EQ(device->countDeviceCommand("WPRG"), 6);
    EXPECT_EQ(device->countDeviceCommand("WRUN"), 5);
    EXPECT_EQ(eventsOf(sim::Event::TestRequest).size(), 5u);
}

}  // namespace
