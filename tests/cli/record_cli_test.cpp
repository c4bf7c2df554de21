// The record of updates on the command line: a row for every update (one
// device, a batch, success, failure, an unplugged device, a package, the
// fast way), in the file --record names or the default one, and a record
// that cannot be written refused before any device is touched.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "cli_run.h"
#include "record_rows.h"
#include "temp_file.h"
#include "flow/update_record.h"
#include "loader/flash_verify.h"
#include "rom_image.h"
#include "sim/device.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string md5Text(const Bytes& bytes) { return md5_text(md5_of(bytes.data(), bytes.size())); }

TEST(Record, EveryUpdateOfTheCommandLineIsARow) {
    RecordFile record;
    const Bytes image = imagePattern(6000);
    ImageFile bin(image, "fw.bin");
    const Bytes package = romImage({}, imagePattern(3 * 262 + 50));
    ImageFile rom(package, "fw.rom");
    const std::string size = std::to_string(image.size()), md5 = md5Text(image);
    std::vector<Row> expected;

    {
        sim::Device device{sim::Options{}};
        device.start();
        const std::string port = device.slavePath();
        EXPECT_EQ(runCli({"flash", "--port", port, "--record", record.path, bin.path()}).status, 0);
        expected.push_back({port, "", "fw.bin", size, md5, "обычная", "успешно", "Прошивка завершена успешно"});
        EXPECT_EQ(runCli({"flash", "--fast", "--port", port, "--record", record.path, bin.path()}).status, 0);
        expected.push_back({port, "", "fw.bin", size, md5, "по секторам", "успешно", "Прошивка завершена успешно"});
        EXPECT_EQ(runCli({"flash", "--port", port, "--record", record.path, rom.path()}).status, 0);
        expected.push_back({port, "", "fw.rom", std::to_string(package.size()), md5Text(package), "пакет", "успешно",
                            "Прошивка завершена успешно "});
    }
    {
        // Pulled out during the second copy.
        sim::Options unplugged;
        unplugged.faults.hang_up_after_bytes = 9000;
        sim::Device device(unplugged);
        device.start();
        const std::string port = device.slavePath();
        EXPECT_EQ(runCli({"flash", "--port", port, "--record", record.path, bin.path()}).status, 1);
        expected.push_back({port, "", "fw.bin", size, md5, "обычная", "ошибка", "Ошибка при прошивке 1"});
    }
    {
        // A batch: its parent writes a row per device, the failed one too.
        sim::Options unplugged;
        unplugged.faults.hang_up_after_bytes = 3000;  // while the first copy's sectors go out
        sim::Device fine{sim::Options{}}, lost{unplugged};
        fine.start();
        lost.start();
        // An image that compresses well goes through the flash writer.
        const Bytes even(8192, 0x5A);
        ImageFile plain(even, "plain.bin");
        const CliRun run = runCli({"flash", "--fast", "--port", fine.slavePath(), "--port", lost.slavePath(), "--record",
                                   record.path, plain.path()});
        EXPECT_EQ(run.status, 1) << run.err;
        const std::vector<Row> rows = rowsOf(read_file(record.path));
        ASSERT_EQ(rows.size(), expected.size() + 2) << read_file(record.path);
        // The two devices end in either order.
        std::vector<Row> batch(rows.end() - 2, rows.end());
        if (batch[0].port != fine.slavePath()) std::swap(batch[0], batch[1]);
        EXPECT_EQ(batch[0], (Row{fine.slavePath(), "", "plain.bin", "8192", md5Text(even), "сжатая", "успешно",
                                 "Прошивка завершена успешно"}));
        EXPECT_EQ(batch[1].port, lost.slavePath());
        EXPECT_EQ(batch[1].outcome, "ошибка");
        EXPECT_TRUE(batch[1].message.starts_with("Ошибка при прошивке")) << batch[1].message;
        EXPECT_EQ(std::vector<Row>(rows.begin(), rows.end() - 2), expected);
    }
}

// Without --record the row goes to the user's data folder (the run's own
// folder here); --no-record writes none.
TEST(Record, DefaultFileAndNone) {
    sim::Device device{sim::Options{}};
    device.start();
    ImageFile bin(imagePattern(3000), "fw.bin");
    const CliRun recorded = runCli({"flash", "--port", device.slavePath(), bin.path()});
    EXPECT_EQ(recorded.status, 0) << recorded.err;
    EXPECT_EQ(rowsOf(recorded.record).size(), 1u) << recorded.record;
    const CliRun unrecorded = runCli({"flash", "--no-record", "--port", device.slavePath(), bin.path()});
    EXPECT_EQ(unrecorded.status, 0) << unrecorded.err;
    EXPECT_EQ(unrecorded.record, "");
}

// A record that cannot be written stops the command before any device is
// touched, one device or several; the user is told what to do.
TEST(Record, UnwritableRecordRefusedBeforeAnyDevice) {
    sim::Device a{sim::Options{}}, b{sim::Options{}};
    a.start();
    b.start();
    ImageFile bin(imagePattern(3000), "fw.bin");
    RecordFile record;
    std::filesystem::create_directories(record.path);  // a folder where the file should be
    const std::string told = "Журнал прошивок " + record.path +
                             " не записывается: это папка, а не файл\nНи одно устройство не тронуто. Закройте файл в "
                             "другой программе, укажите другой (--record ФАЙЛ) или запустите без журнала "
                             "(--no-record).\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"flash", "--port", a.slavePath(), "--record", record.path, bin.path()},
          {"flash", "--port", a.slavePath(), "--port", b.slavePath(), "--record", record.path, bin.path()}}) {
        const CliRun run = runCli(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, told);
        EXPECT_EQ(run.out, "");
    }
    EXPECT_TRUE(a.received().empty());
    EXPECT_TRUE(b.received().empty());

    const CliRun both = runCli({"flash", "--port", a.slavePath(), "--record", "x.csv", "--no-record", bin.path()});
    EXPECT_EQ(both.status, 2);
    EXPECT_TRUE(both.err.starts_with("pelorus-wifi flash: --record и --no-record вместе не указываются\n")) << both.err;
}

}  // namespace
