// The settings readout end to end against the simulated device: what goes on
// the line, the rows read from the sector, and each failure with its one
// outcome, the session closed and the port free afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "settings/settings_readout.h"
#include "link/serialport.h"
#include "loader/espcomm.h"
#include "loader/session.h"
#include "sim/device.h"
#include "sim/protocol.h"
#include "stdout_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Rows = std::vector<SettingsRow>;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A whole sector: the bytes, then erased flash.
Bytes sector(const std::string& text) {
    Bytes bytes = bytesOf(text);
    bytes.resize(sim::kSettingsSectorSize, 0xFF);
    return bytes;
}

class SettingsReadoutTest : public ::testing::Test {
protected:
    void TearDown() override {
        StdoutCapture quiet;
        espcomm_close();
        if (device) device->stop();
    }

    void start(const Bytes& settings_sector, sim::Faults faults = {}) {
        sim::Options options;
        options.faults = faults;
        device = std::make_unique<sim::Device>(options);
        device->writeFlash(sim::kSettingsSector, settings_sector);
        device->start();
    }

    SettingsReadout readout() {
        StdoutCapture capture;
        SettingsReadout result = read_module_settings(device->slavePath());
        log = capture.text();
        return result;
    }

    // The session is closed and nothing holds the port any more.
    void expectPortReleased() {
        EXPECT_EQ(espcomm_settings.session_open, 0);
        EXPECT_EQ(serialport_is_connected(), 0);
        const int fd = ::open(device->slavePath().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        ::close(fd);
    }

    std::vector<uint8_t> commands() const {
        std::vector<uint8_t> out;
        for (const auto& r : device->requests()) out.push_back(r.command);
        return out;
    }

    std::unique_ptr<sim::Device> device;
    std::string log;
};

TEST_F(SettingsReadoutTest, AttachesLoadsTheReaderAndLeavesTheModuleInIt) {
    start(sector(std::string(R"({"ssid":"home","channel":6})") + '\0'));
    const SettingsReadout result = readout();
    EXPECT_EQ(result.status, SettingsReadoutStatus::Read);
    EXPECT_EQ(result.rows, (Rows{{"ssid", "home"}, {"channel", "6"}}));

    EXPECT_EQ(commands(), (std::vector<uint8_t>{LOADER_SYNC, FLASH_DOWNLOAD_BEGIN, RAM_DOWNLOAD_BEGIN,
                                                RAM_DOWNLOAD_DATA, RAM_DOWNLOAD_FINISH}));
    // The attach frame goes on the line exactly as it stands: a begin that erases nothing.
    const Bytes received = device->received();
    const Bytes attach(AttachFlashFrame, AttachFlashFrame + kAttachFlashFrameSize);
    EXPECT_NE(std::search(received.begin(), received.end(), attach.begin(), attach.end()), received.end());
    const sim::Request begin = device->requests()[1];
    EXPECT_EQ(begin.payload, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(begin.checksum, 0u);
    EXPECT_EQ(device->flash()[0], 0xFF);

    // No "WRUN": the module stays in the reader's endless loop.
    EXPECT_EQ(device->countDeviceCommand("WPRG"), 1);
    EXPECT_EQ(device->countDeviceCommand("WRUN"), 0);
    EXPECT_EQ(device->mode(), sim::Mode::Hung);
    EXPECT_EQ(device->faultText(), "");
    expectPortReleased();

    // A second readout starts with "WPRG" again and reads the same.
    EXPECT_EQ(readout().rows, result.rows);
    EXPECT_EQ(device->countDeviceCommand("WPRG"), 2);
}

struct SectorCase {
    const char* name;
    Bytes sector;
    SettingsReadoutStatus status;
    std::string text;
    Rows rows;
};

void PrintTo(const SectorCase& c, std::ostream* os) { *os << c.name; }

std::string fullSectorText() { return R"({"pad":")" + std::string(1024 - 10, 'x') + R"("})"; }

const SectorCase kSectors[] = {
    {"TextEndsAtTheFirstZero", sector(std::string(R"({"a":1})") + '\0' + R"(,"b":2})"), SettingsReadoutStatus::Read,
     R"({"a":1})", {{"a", "1"}}},
    {"NoZeroByteTakesAllOfIt", bytesOf(fullSectorText()), SettingsReadoutStatus::Read, fullSectorText(),
     {{"pad", std::string(1014, 'x')}}},
    // C0 and DB go escaped on the line and come back as they were.
    {"SlipBytesInTheText", sector("{\"k\xC0\":\"\xDB\xC0\xDB\xDD\"}" + std::string(1, '\0')), SettingsReadoutStatus::Read,
     "{\"k\xC0\":\"\xDB\xC0\xDB\xDD\"}", {{"k\xC0", "\xDB\xC0\xDB\xDD"}}},
    {"EmptyObject", sector(std::string("{}") + '\0'), SettingsReadoutStatus::Read, "{}", {}},
    {"NotJson", sector(std::string("ssid=home") + '\0'), SettingsReadoutStatus::NotAnObject, "ssid=home", {}},
    {"JsonArray", sector(std::string(R"([{"ssid":"home"}])") + '\0'), SettingsReadoutStatus::NotAnObject,
     R"([{"ssid":"home"}])", {}},
    {"ErasedSector", Bytes(1024, 0xFF), SettingsReadoutStatus::NotAnObject, std::string(1024, '\xFF'), {}},
};

class SettingsSectors : public SettingsReadoutTest, public ::testing::WithParamInterface<SectorCase> {};

TEST_P(SettingsSectors, ReadAsTheyStand) {
    start(GetParam().sector);
    const SettingsReadout result = readout();
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_EQ(result.text, GetParam().text);
    EXPECT_EQ(result.rows, GetParam().rows);
    expectPortReleased();
}

INSTANTIATE_TEST_SUITE_P(Sectors, SettingsSectors, ::testing::ValuesIn(kSectors),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    sim::Faults faults;
    SettingsReadoutStatus status;
    std::vector<uint8_t> commands;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

sim::Faults ramBeginUnanswered() {
    sim::Faults f;
    f.drop_response = 3;  // sync, attach, RAM begin
    return f;
}

sim::Faults replyCutShort() {
    sim::Faults f;
    f.cut_program_frame = 500;
    return f;
}

const FailureCase kFailures[] = {
    // Stops after the RAM begin: no data and no finish follow.
    {"RamUploadUnanswered", ramBeginUnanswered(), SettingsReadoutStatus::NoAnswer,
     {LOADER_SYNC, FLASH_DOWNLOAD_BEGIN, RAM_DOWNLOAD_BEGIN}},
    {"ReplyCutShort", replyCutShort(), SettingsReadoutStatus::ReplyCut,
     {LOADER_SYNC, FLASH_DOWNLOAD_BEGIN, RAM_DOWNLOAD_BEGIN, RAM_DOWNLOAD_DATA, RAM_DOWNLOAD_FINISH}},
};

class SettingsFailures : public SettingsReadoutTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SettingsFailures, EndWithOneOutcomeAndTheSessionClosed) {
    start(sector(std::string(R"({"ssid":"home"})") + '\0'), GetParam().faults);
    const SettingsReadout result = readout();
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_EQ(result.rows, Rows{});
    EXPECT_EQ(commands(), GetParam().commands);
    EXPECT_STRNE(settings_readout_message(result.status), "");
    expectPortReleased();
}

INSTANTIATE_TEST_SUITE_P(Faults, SettingsFailures, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing to talk to: the readout gives up after the synchronisation (about
// twenty seconds) instead of trying it all again in the RAM upload.
TEST_F(SettingsReadoutTest, SilentModuleIsNoAnswer) {
    sim::Faults faults;
    faults.silent_loader = true;
    start(sector("{}"), faults);
    const SettingsReadout result = readout();
    EXPECT_EQ(result.status, SettingsReadoutStatus::NoAnswer);
    EXPECT_EQ(device->countDeviceCommand("WPRG"), 3);
    EXPECT_EQ(commands(), std::vector<uint8_t>(9, LOADER_SYNC));
    expectPortReleased();
}

std::string processName() {
    std::ifstream in("/proc/self/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

TEST_F(SettingsReadoutTest, PortHeldElsewhereIsUnavailable) {
    start(sector("{}"));
    const int holder = ::open(device->slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    const SettingsReadout result = readout();
    ::close(holder);
    EXPECT_EQ(result.status, SettingsReadoutStatus::PortUnavailable);
    // The holder is this test process; the user is told who it is.
    EXPECT_EQ(result.reason, "Порт " + device->slavePath() + " занят другой программой: " + processName() +
                                       " (PID " + std::to_string(::getpid()) + "). Закройте её и повторите.");
    EXPECT_EQ(device->received(), Bytes{});
    EXPECT_NE(log.find("error: Failed to open " + device->slavePath() + "\r\n"), std::string::npos) << log;
    expectPortReleased();
}

}  // namespace
