// The device pulled out in the middle of each command (the simulator hangs
// its line up after a given number of bytes from the tool): the command
// notices at once, says so on standard error under its usual failure
// message, fails, and never waits out time-outs; the same port serves the
// device plugged back in.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "cli_run.h"
#include "rom_image.h"
#include "sim/device.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// A small image on an unpaced line takes about a second; a hang runs into
// the command's limit instead.
constexpr auto kRunLimit = 20s;
constexpr auto kNoticedWithin = 6s;

std::string lostLine(const std::string& port) {
    return "Устройство на порту " + port + " отключилось. Подключите устройство и повторите.\n";
}

// 8 whole blocks and a shorter last one of 100 payload bytes and the length field.
Bytes romWithShortLastBlock() { return romImage(imagePattern(300), imagePattern(8 * 262 + 100)); }
// Bytes the tool sends for it: "PROG", then each block escaped and ended.
size_t romWireSize() {
    const Bytes file = romWithShortLastBlock();
    const uint32_t length = 8 * 262 + 100 + 4;
    return romWire(romBlocks(Bytes(file.end() - length, file.end()))).size();
}

struct UnplugCase {
    const char* name;
    const char* file;     // image file name, or nullptr
    std::function<Bytes()> contents;
    std::function<size_t()> hang_up_after;  // bytes from the tool
    std::vector<std::string> args;          // PORT and FILE stand for the link and the image
    std::function<std::string(const std::string& port)> err;  // standard error, exactly
    bool input_held_open;                   // standard input a pipe that never ends
};

void PrintTo(const UnplugCase& c, std::ostream* os) { *os << c.name; }

const UnplugCase kCases[] = {
    {"RawImageFirstCopy", "fw.bin", [] { return imagePattern(5000); }, [] { return size_t{3000}; },
     {"flash", "--port", "PORT", "FILE"},
     [](const std::string& port) { return "Ошибка при прошивке 0\n" + lostLine(port); }, false},
    {"RawImageSecondCopy", "fw.bin", [] { return imagePattern(5000); }, [] { return size_t{8000}; },
     {"flash", "--port", "PORT", "FILE"},
     [](const std::string& port) { return "Ошибка при прошивке 1\n" + lostLine(port); }, false},
    {"PackagedImageBlock", "fw.rom", romWithShortLastBlock, [] { return size_t{1000}; },
     {"flash", "--port", "PORT", "FILE"},
     [](const std::string& port) { return "Ошибка прошивки...\r\nERROR=13\n" + lostLine(port); }, false},
    // The final block is not acknowledged: gone while the tool waits after
    // it, the device may never have had it. That is no success.
    {"PackagedImageLastBlock", "fw.rom", romWithShortLastBlock, [] { return romWireSize() - 10; },
     {"flash", "--port", "PORT", "FILE"},
     [](const std::string& port) { return "Ошибка прошивки...\r\nERROR=13\n" + lostLine(port); }, false},
    {"SettingsReadout", nullptr, nullptr, [] { return size_t{150}; }, {"settings", "--port", "PORT"},
     [](const std::string& port) { return "Связь с устройством прервалась: настройки не прочитаны\n" + lostLine(port); },
     false},
    // Input that never ends: only the loss can end this session.
    {"Terminal", nullptr, nullptr, [] { return size_t{6}; }, {"terminal", "--port", "PORT"},
     [](const std::string& port) {
         return "Порт \"" + port + "\" закрыт: устройство пропало (отключено или выключено)\n";
     },
     true},
};

class Unplugged : public ::testing::TestWithParam<UnplugCase> {
protected:
    void SetUp() override { link = ::testing::TempDir() + "pelorus-unplug-" + std::to_string(::getpid()); }
    void TearDown() override { ::unlink(link.c_str()); }

    std::unique_ptr<sim::Device> plugIn(int hang_up_after) {
        sim::Options options;
        options.link_path = link;
        options.settings_json = R"({"ssid":"home"})";
        options.faults.hang_up_after_bytes = hang_up_after;
        auto device = std::make_unique<sim::Device>(options);
        device->start();
        return device;
    }

    CliRun run(const UnplugCase& c, const std::string& image) {
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(a == "PORT" ? link : a == "FILE" ? image : a);
        int input[2] = {-1, -1};
        CliSetup setup;
        if (c.input_held_open) {
            EXPECT_EQ(::pipe(input), 0);
            setup.stdin_fd = input[0];
        }
        CliProcess process(args, setup);
        CliRun result = process.waitAtMost(kRunLimit);
        for (int fd : input)
            if (fd >= 0) ::close(fd);
        return result;
    }

    std::string link;
};

TEST_P(Unplugged, FailsAtOnceSaysWhyAndWorksWhenPluggedBackIn) {
    const UnplugCase& c = GetParam();
    std::unique_ptr<ImageFile> file;
    if (c.file) file = std::make_unique<ImageFile>(c.contents(), c.file);
    const std::string image = file ? file->path() : "";

    {
        auto device = plugIn(static_cast<int>(c.hang_up_after()));
        const auto began = Clock::now();
        const CliRun gone = run(c, image);
        ASSERT_TRUE(device->hungUp()) << "the device was not pulled out: " << gone.err;
        EXPECT_EQ(gone.status, 1) << gone.err;
        EXPECT_EQ(gone.err, c.err(link));
        EXPECT_LT(Clock::now() - began, kNoticedWithin) << "the loss was not noticed at once";
    }

    // Back in on the same port; the terminal asks for its self-test this time.
    auto device = plugIn(-1);
    CliRun back = run(c.input_held_open ? UnplugCase{c.name, nullptr, nullptr, nullptr,
                                                     {"terminal", "--port", "PORT", "--self-test"}, nullptr, false}
                                        : c,
                      image);
    EXPECT_EQ(back.status, 0) << back.err;
    if (c.file && std::string(c.file).ends_with(".bin")) {
        const Bytes flash = device->flash();
        const Bytes expected = c.contents();
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), flash.begin() + 0x1000));
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), flash.begin() + 0x101000));
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, Unplugged, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
