// The record of updates: its rows as a spreadsheet in a Russian locale reads
// them, the local time with its offset, whole rows from several writers at
// once, and the files it cannot write told before they are needed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "flow/update_record.h"
#include "temp_file.h"

namespace {

namespace fs = std::filesystem;

class TempFolder {
public:
    TempFolder() {
        char name[] = "/tmp/pelorus-record-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string path;
};

// The time zone for one test.
class ZoneSet {
public:
    explicit ZoneSet(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneSet() {
        if (old_) ::setenv("TZ", old_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> old_;
};

UpdateRecordRow sampleRow() {
    UpdateRecordRow row;
    row.when = 1797474608;  // 2026-12-17 02:30:08 UTC
    row.port = "/dev/ttyACM0";
    row.serial = "1024";
    row.image = "/home/tech/Прошивки/fw-2.1.bin";
    row.image_size = 524288;
    row.image_md5 = "0123456789abcdef0123456789abcdef";
    row.way = UpdateWay::Compressed;
    row.outcome = UpdateOutcome::Success;
    row.message = "Прошивка завершена успешно\nПо линии передано секторов: 3 из 128";
    row.seconds = 41.26;
    return row;
}

TEST(UpdateRecord, LocalTimeWithItsOffset) {
    struct Case {
        const char* zone;
        const char* text;
    };
    const Case cases[] = {
        {"UTC0", "2026-12-17T02:30:08+00:00"},
        {"MSK-3", "2026-12-17T05:30:08+03:00"},
        {"NST+3:30", "2026-12-16T23:00:08-03:30"},
        {"IST-5:30", "2026-12-17T08:00:08+05:30"},
    };
    for (const Case& c : cases) {
        ZoneSet zone(c.zone);
        EXPECT_EQ(record_time_text(1797474608), c.text) << c.zone;
    }
}

TEST(UpdateRecord, RowsAsASpreadsheetReadsThem) {
    ZoneSet zone("MSK-3");
    EXPECT_EQ(record_file_start(),
              "\xEF\xBB\xBFВремя;Порт;Серийный номер;Файл образа;Размер, байт;MD5;Способ;Итог;Сообщение;Секунды;"
              "Версия программы\r\n");
    const std::string version = ";" PELORUS_TEST_VERSION "\r\n";
    UpdateRecordRow row = sampleRow();
    EXPECT_EQ(record_row_text(row), "2026-12-17T05:30:08+03:00;/dev/ttyACM0;1024;fw-2.1.bin;524288;"
                                    "0123456789abcdef0123456789abcdef;сжатая;успешно;Прошивка завершена успешно;41,3" +
                                        version);

    // Fields that hold the separator or quotes are quoted; no serial number, a Windows path.
    row.port = "COM7";
    row.serial = "";
    row.image = "C:\\Прошивки\\fw;new \"test\".bin";
    row.way = UpdateWay::Normal;
    row.outcome = UpdateOutcome::Failed;
    row.message = "Ошибка при прошивке 1\r\nУстройство на порту COM7 отключилось.";
    row.seconds = 0.04;
    EXPECT_EQ(record_row_text(row), "2026-12-17T05:30:08+03:00;COM7;;\"fw;new \"\"test\"\".bin\";524288;"
                                    "0123456789abcdef0123456789abcdef;обычная;ошибка;Ошибка при прошивке 1;0,0" +
                                        version);

    struct Words {
        UpdateWay way;
        const char* way_text;
        UpdateOutcome outcome;
        const char* outcome_text;
    };
    const Words words[] = {
        {UpdateWay::Normal, "обычная", UpdateOutcome::Success, "успешно"},
        {UpdateWay::Sector, "по секторам", UpdateOutcome::Failed, "ошибка"},
        {UpdateWay::Compressed, "сжатая", UpdateOutcome::WrittenNotChecked, "записана, не проверена"},
        {UpdateWay::Difference, "разностная", UpdateOutcome::Success, "успешно"},
        {UpdateWay::Package, "пакет", UpdateOutcome::Success, "успешно"},
    };
    for (const Words& w : words) {
        EXPECT_EQ(update_way_text(w.way), w.way_text);
        EXPECT_EQ(update_outcome_text(w.outcome), w.outcome_text);
    }
    EXPECT_EQ(update_outcome(RawUpdateResult::WrittenNotVerified), UpdateOutcome::WrittenNotChecked);
    EXPECT_EQ(update_outcome(RawUpdateResult::VerifyFailed), UpdateOutcome::Failed);
    EXPECT_EQ(update_outcome(RawUpdateResult::Refused), UpdateOutcome::Failed);
}

TEST(UpdateRecord, ImageFacts) {
    TempFolder folder;
    const std::string path = folder.path + "/fw.bin";
    std::ofstream(path, std::ios::binary) << "abc";
    UpdateRecordRow row;
    fill_image_facts(row, path);
    EXPECT_EQ(row.image_size, 3u);
    EXPECT_EQ(row.image_md5, "900150983cd24fb0d6963f7d28e17f72");
    fill_image_facts(row, folder.path + "/missing.bin");
    EXPECT_EQ(row.image_size, 0u);
    EXPECT_EQ(row.image_md5, "");
}

// Four processes writing at once: one header, every row whole, none lost.
TEST(UpdateRecord, SeveralWritersAtOnceLeaveWholeRows) {
    TempFolder folder;
    const std::string path = folder.path + "/записи/updates.csv";
    constexpr int kWriters = 4, kRows = 150;
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            UpdateRecord record(path);
            UpdateRecordRow row = sampleRow();
            row.message = std::string(3000, 'x');  // longer than one pipe-sized write
            for (int i = 0; i < kRows; ++i) {
                row.port = "port-" + std::to_string(w) + "-" + std::to_string(i);
                if (!record.append(row).empty()) ::_exit(1);
            }
            ::_exit(0);
        }
        writers.push_back(pid);
    }
    for (pid_t pid : writers) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string text = read_file(path);
    ASSERT_TRUE(text.starts_with(record_file_start()));
    std::istringstream lines(text.substr(record_file_start().size()));
    int rows = 0;
    std::set<std::string> ports;
    for (std::string line; std::getline(lines, line); ++rows) {
        ASSERT_TRUE(line.ends_with("\r")) << rows;
        EXPECT_EQ(std::count(line.begin(), line.end(), ';'), 10) << rows;
        EXPECT_NE(line.find(";" + std::string(3000, 'x') + ";"), std::string::npos) << rows;
        ports.insert(line.substr(line.find(";") + 1, line.find(";", line.find(";") + 1) - line.find(";") - 1));
    }
    EXPECT_EQ(rows, kWriters * kRows);
    EXPECT_EQ(ports.size(), static_cast<size_t>(kWriters * kRows));
}

// A record that cannot be written is told, naming the file, before any
// update needs it; one that can is made with its header at once.
TEST(UpdateRecord, ProblemsToldBeforehand) {
    TempFolder folder;
    const std::string fine = folder.path + "/new/updates.csv";
    EXPECT_EQ(UpdateRecord(fine).problem(), "");
    EXPECT_EQ(read_file(fine), record_file_start());
    EXPECT_EQ(UpdateRecord(fine).problem(), "");
    EXPECT_EQ(read_file(fine), record_file_start()) << "the header once";

    std::ofstream(folder.path + "/plain") << "x";
    const std::string under_file = folder.path + "/plain/updates.csv";
    EXPECT_TRUE(UpdateRecord(under_file).problem().starts_with("Журнал прошивок " + under_file + " не записывается: "))
        << UpdateRecord(under_file).problem();
    EXPECT_EQ(UpdateRecord(folder.path).problem(),
              "Журнал прошивок " + folder.path + " не записывается: это папка, а не файл");

    // Held by another program that does not let go.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int fd = ::open(fine.c_str(), O_WRONLY);
        struct flock lock{};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fd < 0 || ::fcntl(fd, F_SETLK, &lock) != 0) ::_exit(1);
        (void)!::write(ready[1], "1", 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_EQ(UpdateRecord(fine).problem(),
              "Журнал прошивок " + fine + " не записывается: файл занят другой программой");
    UpdateRecordRow row = sampleRow();
    EXPECT_NE(UpdateRecord(fine).append(row), "");
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // Let go: the row goes in.
    EXPECT_EQ(UpdateRecord(fine).append(row), "");
    EXPECT_EQ(read_file(fine), record_file_start() + record_row_text(row));
}

TEST(UpdateRecord, DefaultFileInTheUsersDataFolder) {
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string kept = old ? old : "";
    ::setenv("XDG_DATA_HOME", "/srv/data", 1);
    EXPECT_EQ(default_record_path(), "/srv/data/pelorus-wifi-update/updates.csv");
    ::unsetenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    EXPECT_EQ(default_record_path(), std::string(home ? home : ".") + "/.local/share/pelorus-wifi-update/updates.csv");
    if (old) ::setenv("XDG_DATA_HOME", kept.c_str(), 1);
}

}  // namespace
