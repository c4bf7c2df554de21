// Ctrl-C during a one-device `flash`: a real SIGINT to the running program,
// against a simulated device paced at 9600 baud so that it lands mid-copy.
// The update stops once the module has answered its block, the module is
// told "WRUN", the exit status is 1 (it did not do what was asked), the
// message says what each copy holds, a second Ctrl-C only says it is
// stopping, and the record's row says "остановлено".
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <functional>
#include <thread>

#include "cli/stop_on_interrupt.h"
#include "cli_run.h"
#include "loader/update_stop.h"
#include "record_rows.h"
#include "rom_image.h"
#include "sim/device.h"
#include "sim/protocol.h"
#include "temp_file.h"
#include "update/packaged_upload.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes flashAt(const Bytes& flash, uint32_t offset, size_t size) {
    return Bytes(flash.begin() + offset, flash.begin() + offset + static_cast<long>(size));
}

size_t flashBlocks(const sim::Device& device) {
    size_t n = 0;
    for (const sim::Request& r : device.requests()) n += r.command == sim::FLASH_DOWNLOAD_DATA;
    return n;
}

struct StopCase {
    const char* name;
    const char* file;
    std::function<bool(const sim::Device&)> under_way;  // the moment to press Ctrl-C
    const char* words;                                  // the message's start
    const char* way;                                    // the record's
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

const StopCase kCases[] = {
    {"ImageMidFirstCopy", "fw.bin", [](const sim::Device& d) { return flashBlocks(d) >= 3; },
     kStoppedFirstCopyPartly, "обычная"},
    {"PackageBetweenBlocks", "fw.rom", [](const sim::Device& d) { return d.packages().size() >= 2; },
     "Прошивка остановлена между блоками пакета: загрузчик устройства получил ", "пакет"},
};

class CtrlC : public ::testing::TestWithParam<StopCase> {};

TEST_P(CtrlC, StopsAtTheNextSafePoint) {
    const StopCase& c = GetParam();
    sim::Options options;
    options.line_rate = 9600;
    options.fill_flash = 0x5A;  // the module holds an older firmware everywhere
    sim::Device device(options);
    device.start();
    const Bytes image = imagePattern(12000);
    const bool package = std::string(c.file).ends_with(".rom");
    ImageFile file(package ? romImage(Bytes(50, 0x11), image) : image, c.file);
    RecordFile record;
    GrowingFile err;
    CliSetup setup;
    setup.stderr_fd = err.fd();
    CliProcess flash({"flash", "--port", device.slavePath(), "--record", record.path, file.path()}, setup);
    ASSERT_TRUE(device.waitUntil([&] { return c.under_way(device); }, std::chrono::seconds(60))) << err.text();

    ::kill(flash.pid(), SIGINT);
    ASSERT_TRUE(err.waitFor(kStopAskedText, std::chrono::seconds(10))) << err.text();
    // The block on the line still goes: a second Ctrl-C only says so.
    ::kill(flash.pid(), SIGINT);
    const CliRun run = flash.waitAtMost(std::chrono::seconds(30));

    EXPECT_EQ(run.status, 1) << err.text();
    const std::string text = err.text();
    EXPECT_NE(text.find(kStoppingText), std::string::npos) << text;
    EXPECT_NE(text.find(c.words), std::string::npos) << text;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(device.waitUntil([&] { return device.countDeviceCommand("WRUN") == 1; }, std::chrono::seconds(2)));
    EXPECT_EQ(device.mode(), sim::Mode::Firmware);

    if (package) {
        // Nowhere near the last of its 46 blocks.
        EXPECT_LT(device.packages().size(), 10u);
    } else {
        const Bytes flash_now = device.flash();
        const Bytes first = flashAt(flash_now, 0x001000, image.size());
        EXPECT_NE(first, image);
        EXPECT_TRUE(std::equal(image.begin(), image.begin() + 3 * 1024, first.begin()));
        EXPECT_EQ(flashAt(flash_now, 0x101000, image.size()), Bytes(image.size(), 0x5A)) << "second copy touched";
    }
    const std::vector<Row> rows = rowsOf(read_file(record.path));
    ASSERT_EQ(rows.size(), 1u) << read_file(record.path);
    EXPECT_EQ(rows[0].outcome, "остановлено");
    EXPECT_EQ(rows[0].way, c.way);
    EXPECT_EQ(rows[0].message.rfind(c.words, 0), 0u) << rows[0].message;
}

INSTANTIATE_TEST_SUITE_P(Flash, CtrlC, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
