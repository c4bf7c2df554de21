// pelorus-wifi flash --previous against the simulated device behind a port
// list that gives its serial number: two releases written, then the first
// written back the fast way (its difference from the second, kept by the
// update that wrote it), with its row in the record; refused in words when
// the port gives no serial number; wrong usage refused before any port.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_run.h"
#include "fake_sysfs.h"
#include "loader/flash_verify.h"
#include "program_builds.h"
#include "record_rows.h"
#include "sim/device.h"
#include "temp_file.h"
#include "update/previous_update.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string md5Text(const Bytes& bytes) { return md5_text(md5_of(bytes.data(), bytes.size())); }

bool holdsBothCopies(const sim::Device& device, const Bytes& image) {
    const Bytes flash = device.flash();
    return std::equal(image.begin(), image.end(), flash.begin() + 0x001000) &&
           std::equal(image.begin(), image.end(), flash.begin() + 0x101000);
}

TEST(PreviousCommand, WritesBackTheReleaseBefore) {
    FakeSysfs tree;
    const std::string devices = tree.root() + "/dev";
    std::filesystem::create_directories(devices);
    sim::Options options;
    options.link_path = devices + "/ttyUSB0";
    sim::Device device(options);
    device.start();
    tree.plugUsbPort("ttyUSB0", "devices/usb1/1-1", "2184", "0011", "1001");
    // One data folder for every run: the kept images outlive each.
    const std::string data = tree.root() + "/data";
    CliSetup setup;
    setup.env = {"XDG_DATA_HOME=" + data};
    RecordFile record;
    const std::vector<std::string> device_args = {"--port", options.link_path, "--sysfs-root", tree.root(),
                                                  "--device-folder", devices, "--record", record.path};
    const auto flash = [&](std::vector<std::string> rest) {
        std::vector<std::string> args = {"flash"};
        args.insert(args.end(), device_args.begin(), device_args.end());
        args.insert(args.end(), rest.begin(), rest.end());
        return runCli(args, setup);
    };

    const Bytes first = program_build(120, 0, false), second = program_build(120, 600, true);
    ImageFile first_file(first, "a/wifi-1.0.bin"), second_file(second, "b/wifi-1.1.bin");
    ASSERT_EQ(flash({first_file.path()}).status, 0);
    ASSERT_EQ(flash({"--fast", second_file.path()}).status, 0);
    ASSERT_TRUE(holdsBothCopies(device, second));

    const CliRun back = flash({"--previous"});
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.out, "");
    EXPECT_NE(back.err.find("Прошивка завершена успешно\nРазность от wifi-1.1.bin: "), std::string::npos) << back.err;
    EXPECT_TRUE(holdsBothCopies(device, first));
    const std::vector<Row> rows = rowsOf(read_file(record.path));
    ASSERT_EQ(rows.size(), 3u);
    const Row& row = rows.back();
    EXPECT_EQ(row.serial, "1001");
    EXPECT_EQ(row.file, "wifi-1.0.bin");
    EXPECT_EQ(row.size, std::to_string(first.size()));
    EXPECT_EQ(row.md5, md5Text(first));
    EXPECT_EQ(row.way, "разностная");
    EXPECT_EQ(row.outcome, "успешно");

    // The same device on a port that gives no serial number: refused, nothing written.
    const CliRun unnamed = runCli({"flash", "--previous", "--port", options.link_path, "--record", record.path}, setup);
    EXPECT_EQ(unnamed.status, 1);
    EXPECT_EQ(unnamed.err, std::string(kPreviousNoSerial) + "\n");
    EXPECT_EQ(rowsOf(read_file(record.path)).size(), 3u) << "a refusal is no update";
}

TEST(PreviousCommand, WrongUsage) {
    sim::Device device;
    device.start();
    ImageFile bin(imagePattern(100), "fw.bin");
    const struct {
        std::vector<std::string> args;
        std::string err_begins;
    } cases[] = {
        {{"flash", "--previous", "--port", device.slavePath(), bin.path()},
         "pelorus-wifi flash: --previous берёт образ из учёта прошивок и сохранённых образов: файл не указывается"},
        {{"flash", "--previous", "--all"},
         "pelorus-wifi flash: --previous возвращает прежнюю прошивку одного устройства: укажите один --port"},
        {{"flash", "--previous", "--port", device.slavePath(), "--verify"},
         "pelorus-wifi flash: --previous идёт быстрой прошивкой с проверкой обеих копий: --verify и --base не нужны"},
        {{"flash", "--previous"}, "pelorus-wifi flash: не указан порт (--port ПОРТ)"},
    };
    for (const auto& c : cases) {
        const CliRun run = runCli(c.args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.err.substr(0, c.err_begins.size()), c.err_begins);
    }
    EXPECT_TRUE(device.received().empty());
}

}  // namespace
