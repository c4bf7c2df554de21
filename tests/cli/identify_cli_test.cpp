// pelorus-wifi identify as a technician or a script runs it against the
// simulated device: the answer on standard output, a line a copy and one on
// their agreement; messages on standard error; exit 0 when the module
// answered, 1 when it did not, 2 for wrong usage (the port never touched).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_run.h"
#include "loader/flash_verify.h"
#include "sim/device.h"
#include "update/module_identity.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(IdentifyCommand, AnswersOnStandardOutput) {
    // The command takes a folder, so the release sits alone in its own one. Its 9000 bytes are
    // found there and named by file name, while the second image is left out and must come back as
    // unknown.
    const Bytes release = imagePattern(9000);
    const Bytes other = imagePattern(70000);
    ImageFile file(release, "releases/wifi-2.0.bin");
    const std::string folder = file.path().substr(0, file.path().rfind('/'));
    sim::Device device;
    device.start();
    ASSERT_TRUE(device.writeFlash(0x001000, release));
    ASSERT_TRUE(device.writeFlash(0x101000, other));

    const CliRun run = runCli({"identify", "--port", device.slavePath(), folder});
    EXPECT_EQ(run.status, 0) << run.err;
    // An unknown copy is reported as 73728 bytes, which is 18 × 4096, the next such multiple above
    // 70000. The MD5 therefore covers 3728 bytes past the image, so the expected value comes from
    // the device's memory and not from `other`.
    const Bytes flash = device.flash();
    EXPECT_EQ(run.out, "Копия 1 (0x001000): wifi-2.0.bin, целиком\n"
                       "Копия 2 (0x101000): неизвестная прошивка, 73728 байт, MD5 " +
                           md5_text(md5_of(flash.data() + 0x101000, 73728)) +
                           "\n"
                           "Копии различаются\n");
    EXPECT_EQ(run.err, "");
    // Exactly one WRUN is expected from a successful run. The wait allows up to two seconds, as
    // the device may count the command after the program has exited.
    EXPECT_TRUE(device.waitUntil([&] { return device.countDeviceCommand("WRUN") == 1; }, std::chrono::seconds(2)));
}

TEST(IdentifyCommand, ExitStatusAndMessages) {
    sim::Device device;
    device.start();
    sim::Options silent_options;
    silent_options.faults.silent_loader = true;
    sim::Device silent(silent_options);
    silent.start();
    // Both devices are started before this table is built, because its rows hold their port paths.
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string err_begins;
    } cases[] = {
        {"NoPort", {"identify"}, 2, "pelorus-wifi identify: не указан порт (--port ПОРТ)"},
        {"EmptyPort", {"identify", "--port", ""}, 2, "pelorus-wifi identify: не указан порт (--port ПОРТ)"},
        {"TwoPorts",
         {"identify", "--port", device.slavePath(), "--port", silent.slavePath()},
         2,
         "pelorus-wifi identify: identify спрашивает одно устройство: укажите один --port"},
        {"NotAFolder",
         {"identify", "--port", device.slavePath(), "/nonexistent/releases"},
         2,
         "pelorus-wifi identify: «/nonexistent/releases» не папка: укажите папки, где лежат образы .bin"},
        {"SilentModule", {"identify", "--port", silent.slavePath()}, 1, kIdentifyNoSession},
        {"NoSuchPort", {"identify", "--port", "/dev/nonexistent-pelorus"}, 1, kIdentifyNoSession},
    };
    for (const auto& c : cases) {
        const CliRun run = runCli(c.args);
        EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.err;
        // Only the beginning is compared, so text may follow it. A shorter message fails the
        // comparison without throwing, since substr stops at the end.
        EXPECT_EQ(run.err.substr(0, c.err_begins.size()), c.err_begins) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
    }
    // TwoPorts and NotAFolder name this device's port, so an empty record shows that wrong usage
    // is refused before a byte is sent. The silent device is not checked.
    EXPECT_TRUE(device.received().empty());
}

}  // namespace
