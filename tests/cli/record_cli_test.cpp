// The record of updates on the command line: a row for every update (one
// device, a batch, success, failure, nothing written, an unplugged device,
// a package, the fast way), in the file --record names or the default one;
// the size and MD5 of what the update read; a record held by another
// program or one that cannot be written stops nothing, its rows wait or go
// elsewhere, said once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "cli_run.h"
#include "record_rows.h"
#include "file_holder.h"
#include "temp_file.h"
#include "kept/update_record.h"
#include "loader/flash_verify.h"
#include "rom_image.h"
#include "sim/device.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string md5Text(const Bytes& bytes) { return md5_text(md5_of(bytes.data(), bytes.size())); }

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(Record, EveryUpdateOfTheCommandLineIsARow) {
    RecordFile record;
    const Bytes image = imagePattern(6000);
    ImageFile bin(image, "fw.bin");
    // A package's region is what its device gets, not the bytes before it.
    const Bytes payload = imagePattern(3 * 262 + 50);
    const Bytes package = romImage(Bytes(100, 0x77), payload);
    const Bytes region(package.begin() + 100, package.end());
    ImageFile rom(package, "fw.rom");
    const std::string size = std::to_string(image.size()), md5 = md5Text(image);
    std::vector<Row> expected;

    {
        sim::Device device{sim::Options{}};
        device.start();
        const std::string port = device.slavePath();
        EXPECT_EQ(runCli({"flash", "--port", port, "--record", record.path, bin.path()}).status, 0);
        expected.push_back({port, "", "fw.bin", size, md5, "обычная", "успешно", "Прошивка завершена успешно"});
        // The module holds it already: nothing written, and the row says so.
        EXPECT_EQ(runCli({"flash", "--fast", "--port", port, "--record", record.path, bin.path()}).status, 0);
        expected.push_back({port, "", "fw.bin", size, md5, "ничего не записано", "успешно",
                            "Прошивка завершена успешно. Модуль уже хранил этот образ: ничего не записано, обе копии "
                            "проверены."});
        EXPECT_EQ(runCli({"flash", "--port", port, "--record", record.path, rom.path()}).status, 0);
        expected.push_back({port, "", "fw.rom", std::to_string(region.size()), md5Text(region), "пакет", "успешно",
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
        // A module that never answers: nothing written; the whole reason.
        sim::Options silent;
        silent.faults.silent_loader = true;
        sim::Device quiet(silent);
        quiet.start();
        EXPECT_EQ(runCli({"flash", "--port", quiet.slavePath(), "--record", record.path, bin.path()}).status, 1);
        expected.push_back({quiet.slavePath(), "", "fw.bin", size, md5, "ничего не записано", "ошибка",
                            "Ошибка при прошивке 0. Модуль Wi-Fi не ответил на подключение: устройство на связи, но "
                            "модуль молчит. Отключите устройство от USB, подключите снова и повторите; если не "
                            "поможет, модуль не установлен или неисправен."});
    }
    {
        // A batch: its parent writes a row per device, the failed one too,
        // each with what its own process read.
        sim::Options unplugged;
        unplugged.faults.hang_up_after_bytes = 3000;  // while the module hashes its sectors: nothing written yet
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
        EXPECT_EQ(batch[1], (Row{lost.slavePath(), "", "plain.bin", "8192", md5Text(even), "ничего не записано",
                                 "ошибка", "Ошибка при прошивке 0. Устройство на порту " + lost.slavePath() +
                                               " отключилось. Подключите устройство и повторите."}));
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

    const CliRun both = runCli({"flash", "--port", device.slavePath(), "--record", "x.csv", "--no-record", bin.path()});
    EXPECT_EQ(both.status, 2);
    EXPECT_TRUE(both.err.starts_with("pelorus-wifi flash: --record и --no-record вместе не указываются\n")) << both.err;
}

// A record held by another program stops nothing: one device and a batch
// of two are updated, each command says once where the rows wait, and the
// next start moves them into the record, oldest first.
TEST(Record, RowsWrittenWhileTheRecordIsHeldAreThereAfterRelease) {
    sim::Device a{sim::Options{}}, b{sim::Options{}}, c{sim::Options{}};
    a.start();
    b.start();
    c.start();
    const Bytes image = imagePattern(3000);
    ImageFile bin(image, "fw.bin");
    RecordFile record;
    ASSERT_EQ(runCli({"flash", "--port", c.slavePath(), "--record", record.path, bin.path()}).status, 0);
    FileHolder holder(record.path);
    ASSERT_TRUE(holder.held());
    const std::string told = "Учёт прошивок " + record.path +
                             " сейчас не записывается: файл занят другой программой.\nСтроки ждут в файле " +
                             record.path + ".pending и будут добавлены в учёт, как только его можно будет записать.\n";
    const CliRun one = runCli({"flash", "--port", a.slavePath(), "--record", record.path, bin.path()});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.err, told + "Прошивка завершена успешно\n");
    const CliRun two =
        runCli({"flash", "--port", a.slavePath(), "--port", b.slavePath(), "--record", record.path, bin.path()});
    EXPECT_EQ(two.status, 0) << two.err;
    EXPECT_TRUE(two.err.starts_with(told)) << two.err;
    EXPECT_EQ(count(two.err, "сейчас не записывается"), 1u) << two.err;
    EXPECT_EQ(rowsOf(read_file(record.path)).size(), 1u);
    EXPECT_EQ(count(read_file(record.path + ".pending"), ";fw.bin;3000;"), 3u);

    holder.release();
    const CliRun after = runCli({"flash", "--port", c.slavePath(), "--record", record.path, bin.path()});
    EXPECT_EQ(after.err, "Прошивка завершена успешно\n");
    std::vector<Row> rows = rowsOf(read_file(record.path));
    ASSERT_EQ(rows.size(), 5u) << read_file(record.path);
    const auto row = [&](const std::string& port) {
        return Row{port, "", "fw.bin", "3000", md5Text(image), "обычная", "успешно", "Прошивка завершена успешно"};
    };
    EXPECT_EQ(rows[0], row(c.slavePath()));
    EXPECT_EQ(rows[1], row(a.slavePath()));
    std::sort(rows.begin() + 2, rows.begin() + 4);
    EXPECT_EQ(std::vector<Row>(rows.begin() + 2, rows.begin() + 4),
              (std::vector<Row>{row(a.slavePath()), row(b.slavePath())}));
    EXPECT_EQ(rows[4], row(c.slavePath()));
    EXPECT_FALSE(std::filesystem::exists(record.path + ".pending"));
}

// A record that cannot be written stops nothing either: a folder where the
// file should be keeps the rows beside it; a folder that cannot be made
// sends them to the record in the data folder. Said once, before the update.
TEST(Record, ARecordThatCannotBeWrittenStopsNoDevice) {
    sim::Device device{sim::Options{}};
    device.start();
    ImageFile bin(imagePattern(3000), "fw.bin");
    RecordFile record;
    std::filesystem::create_directories(record.path);
    const CliRun beside = runCli({"flash", "--port", device.slavePath(), "--record", record.path, bin.path()});
    EXPECT_EQ(beside.status, 0);
    EXPECT_EQ(beside.err, "Учёт прошивок " + record.path +
                              " сейчас не записывается: это папка, а не файл.\nСтроки ждут в файле " + record.path +
                              ".pending и будут добавлены в учёт, как только его можно будет записать.\nПрошивка "
                              "завершена успешно\n");
    EXPECT_EQ(count(read_file(record.path + ".pending"), ";fw.bin;3000;"), 1u);

    std::ofstream(record.folder + "/plain") << "x";
    const std::string under_file = record.folder + "/plain/учёт.csv";
    const CliRun elsewhere = runCli({"flash", "--port", device.slavePath(), "--record", under_file, bin.path()});
    EXPECT_EQ(elsewhere.status, 0);
    EXPECT_TRUE(elsewhere.err.starts_with("Учёт прошивок " + under_file + " не записывается: "))
        << elsewhere.err;
    EXPECT_NE(elsewhere.err.find("\nСтроки идут в учёт прошивок в папке данных программы: "), std::string::npos)
        << elsewhere.err;
    EXPECT_EQ(count(elsewhere.err, "не записывается"), 1u) << elsewhere.err;
    EXPECT_EQ(rowsOf(elsewhere.record).size(), 1u) << elsewhere.record;
}

// A file name that a spreadsheet would take for a formula is written as
// text; the number and time columns stay as they are.
TEST(Record, AFormulaLikeFileNameIsWrittenAsText) {
    sim::Device device{sim::Options{}};
    device.start();
    ImageFile bin(imagePattern(3000), "=1+2.bin");
    RecordFile record;
    ASSERT_EQ(runCli({"flash", "--port", device.slavePath(), "--record", record.path, bin.path()}).status, 0);
    const std::string text = read_file(record.path);
    EXPECT_NE(text.find(";'=1+2.bin;3000;"), std::string::npos) << text;
    const std::vector<Row> rows = rowsOf(text);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].file, "'=1+2.bin");
}

}  // namespace
