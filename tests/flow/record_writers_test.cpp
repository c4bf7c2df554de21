// The record of updates as its writers meet at the file: every row whole and
// once, whoever writes it and whatever holds the file meanwhile. A program
// that holds the record (a lock, as a spreadsheet takes one) makes rows wait
// beside it until it lets go; a crash in the middle of moving them doubles
// none; a folder that cannot be written sends them to the data folder; an
// older record is kept aside.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "kept/update_record.h"
#include "file_holder.h"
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

UpdateRecordRow rowFor(const std::string& port) {
    UpdateRecordRow row;
    row.when = 1797474608;
    row.port = port;
    row.serial = "1024";
    row.image = "fw.bin";
    row.image_size = 3;
    row.image_md5 = "900150983cd24fb0d6963f7d28e17f72";
    row.way = UpdateWay::Normal;
    row.outcome = UpdateOutcome::Success;
    row.message = "Прошивка завершена успешно";
    return row;
}

// The rows after the header, whole lines; the header checked.
std::vector<std::string> rowsOf(const std::string& path) {
    const std::string text = read_file(path);
    std::vector<std::string> rows;
    EXPECT_TRUE(text.starts_with(record_file_start())) << text;
    EXPECT_TRUE(text.empty() || text.ends_with("\r\n")) << text;
    std::istringstream lines(text.substr(std::min(text.size(), record_file_start().size())));
    for (std::string line; std::getline(lines, line);) rows.push_back(line + "\n");
    return rows;
}

std::string portOf(const std::string& row) {
    const size_t start = row.find(';', row.find(';') + 1) + 1;
    return row.substr(start, row.find(';', start) - start);
}

std::vector<std::string> portsOf(const std::vector<std::string>& rows) {
    std::vector<std::string> ports;
    for (const std::string& row : rows) ports.push_back(portOf(row));
    return ports;
}

bool exists(const std::string& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// Held by another program: each row waits beside the record, in order, and
// is moved in, oldest first, as soon as it can be written (the next start).
TEST(RecordWriters, RowsWrittenWhileTheFileIsHeldAreThereAfterRelease) {
    TempFolder folder;
    const std::string path = folder.path + "/updates.csv";
    const UpdateRecord record(path, folder.path + "/data/updates.csv");
    ASSERT_EQ(record.append(rowFor("before")).place, RecordWritten::Place::Record);
    FileHolder holder(path);
    ASSERT_TRUE(holder.held());
    const std::string notice = "Учёт прошивок " + path +
                               " сейчас не записывается: файл занят другой программой.\nСтроки ждут в файле " + path +
                               ".pending и будут добавлены в учёт, как только его можно будет записать.";
    for (const char* port : {"held-1", "held-2"}) {
        const RecordWritten written = record.append(rowFor(port));
        EXPECT_EQ(written.place, RecordWritten::Place::Waiting);
        EXPECT_EQ(written.notice, notice);
    }
    // A second process writes meanwhile: its row waits with them.
    const pid_t other = ::fork();
    if (other == 0) ::_exit(UpdateRecord(path).append(rowFor("held-3")).place == RecordWritten::Place::Waiting ? 0 : 1);
    int status = 0;
    ::waitpid(other, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(record.prepare().place, RecordWritten::Place::Waiting) << "still held at a start";
    EXPECT_EQ(portsOf(rowsOf(path)), std::vector<std::string>{"before"});

    holder.release();
    const RecordWritten started = record.prepare();
    EXPECT_EQ(started.place, RecordWritten::Place::Record);
    EXPECT_EQ(started.notice, "");
    EXPECT_EQ(portsOf(rowsOf(path)), (std::vector<std::string>{"before", "held-1", "held-2", "held-3"}));
    EXPECT_FALSE(exists(record.waiting_path())) << "nothing waits any more";
    EXPECT_EQ(record.append(rowFor("after")).place, RecordWritten::Place::Record);
    EXPECT_EQ(portsOf(rowsOf(path)), (std::vector<std::string>{"before", "held-1", "held-2", "held-3", "after"}));
}

// A crash after the waiting rows went into the record and before their file
// was removed leaves them in both: the next writer adds only what is not
// in the record yet. A row cut short by a crash is ended before the next.
TEST(RecordWriters, ACrashBetweenMoveAndRemovalDoublesNoRow) {
    TempFolder folder;
    const std::string path = folder.path + "/updates.csv";
    const UpdateRecord record(path, "");
    UpdateRecordRow a = rowFor("a"), b = rowFor("b"), c = rowFor("c");
    for (UpdateRecordRow* row : {&a, &b, &c}) row->id = new_record_row_id();
    std::ofstream(path, std::ios::binary) << record_file_start() << record_row_text(a) << record_row_text(b);
    std::ofstream(record.waiting_path(), std::ios::binary) << record_row_text(a) << record_row_text(b)
                                                            << record_row_text(c) << "2026-12-17 02:30:08;UTC+00";
    EXPECT_EQ(record.prepare().place, RecordWritten::Place::Record);
    EXPECT_EQ(portsOf(rowsOf(path)), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_FALSE(exists(record.waiting_path()));

    std::ofstream(path, std::ios::binary | std::ios::app) << "2026-12-17 02:30:08;UTC+00:00;cut";
    EXPECT_EQ(record.append(rowFor("d")).place, RecordWritten::Place::Record);
    const std::vector<std::string> rows = rowsOf(path);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[3], "2026-12-17 02:30:08;UTC+00:00;cut\r\n");
    EXPECT_EQ(portOf(rows[4]), "d");
}

// Processes and threads at once, the record held for part of the time:
// one header, every row whole and there once, none lost.
TEST(RecordWriters, SeveralWritersAtOnceLeaveEveryRowOnce) {
    TempFolder folder;
    const std::string path = folder.path + "/записи/updates.csv";
    constexpr int kProcesses = 3, kThreads = 2, kRows = 60;
    std::optional<FileHolder> holder;
    ASSERT_EQ(UpdateRecord(path).prepare().place, RecordWritten::Place::Record);
    holder.emplace(path);
    std::vector<pid_t> writers;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const UpdateRecord record(path, "");
            std::atomic<bool> fine = true;
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] {
                    UpdateRecordRow row = rowFor("");
                    row.message = std::string(3000, 'x');  // longer than one pipe-sized write
                    for (int i = 0; i < kRows; ++i) {
                        row.port = "port-" + std::to_string(p) + "-" + std::to_string(t) + "-" + std::to_string(i);
                        const RecordWritten written = record.append(row);
                        if (written.place != RecordWritten::Place::Record &&
                            written.place != RecordWritten::Place::Waiting)
                            fine = false;
                    }
                });
            for (std::thread& thread : threads) thread.join();
            ::_exit(fine ? 0 : 1);
        }
        writers.push_back(pid);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    holder->release();
    for (pid_t pid : writers) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(UpdateRecord(path).prepare().place, RecordWritten::Place::Record);
    const std::vector<std::string> rows = rowsOf(path);
    std::multiset<std::string> ports;
    for (const std::string& row : rows) {
        EXPECT_EQ(std::count(row.begin(), row.end(), ';'), 12) << row.substr(0, 80);
        EXPECT_NE(row.find(";" + std::string(3000, 'x') + ";"), std::string::npos) << row.substr(0, 80);
        EXPECT_TRUE(row.ends_with("\r\n"));
        ports.insert(portOf(row));
    }
    EXPECT_EQ(rows.size(), static_cast<size_t>(kProcesses * kThreads * kRows));
    EXPECT_EQ(std::set<std::string>(ports.begin(), ports.end()).size(), ports.size()) << "a row twice";
    EXPECT_FALSE(exists(UpdateRecord::waiting_path_of(path)));
}

// Where neither the record nor a file beside it can be written, rows go to
// the record in the data folder, said once in the notice; where that cannot
// be written either, the notice carries the row itself. A folder where the
// record should be makes rows wait beside it.
TEST(RecordWriters, WhereRowsGoWhenTheRecordCannotBeWritten) {
    TempFolder folder;
    std::ofstream(folder.path + "/plain") << "x";
    const std::string unwritable = folder.path + "/plain/updates.csv";
    const std::string fallback = folder.path + "/data/updates.csv";
    const RecordWritten moved = UpdateRecord(unwritable, fallback).append(rowFor("elsewhere"));
    EXPECT_EQ(moved.place, RecordWritten::Place::Elsewhere);
    EXPECT_TRUE(moved.notice.starts_with("Учёт прошивок " + unwritable + " не записывается: "
                                         "папка не существует и не создаётся; " +
                                         unwritable + ".pending: папка не существует и не создаётся.\n"
                                         "Строки идут в учёт прошивок в папке данных программы: " +
                                         fallback + "."))
        << moved.notice;
    EXPECT_EQ(portsOf(rowsOf(fallback)), std::vector<std::string>{"elsewhere"});

    const RecordWritten lost = UpdateRecord(unwritable, unwritable).append(rowFor("lost"));
    EXPECT_EQ(lost.place, RecordWritten::Place::Nowhere);
    EXPECT_NE(lost.notice.find("Строка учёта не записана никуда; вот она:\n"), std::string::npos) << lost.notice;
    EXPECT_NE(lost.notice.find(";lost;1024;fw.bin;3;900150983cd24fb0d6963f7d28e17f72;"), std::string::npos)
        << lost.notice;

    fs::create_directories(folder.path + "/a-folder.csv");
    const UpdateRecord folder_record(folder.path + "/a-folder.csv", fallback);
    const RecordWritten waiting = folder_record.append(rowFor("beside"));
    EXPECT_EQ(waiting.place, RecordWritten::Place::Waiting);
    EXPECT_NE(waiting.notice.find("сейчас не записывается: это папка, а не файл."), std::string::npos)
        << waiting.notice;
    EXPECT_NE(read_file(folder_record.waiting_path()).find(";beside;"), std::string::npos);
}

// A record whose header is another version's stays as it was, renamed
// aside, and a new one is begun; said once.
TEST(RecordWriters, AnOlderRecordIsKeptAside) {
    TempFolder folder;
    const std::string path = folder.path + "/updates.csv";
    const std::string older =
        "\xEF\xBB\xBFВремя;Порт;Серийный номер;Файл образа;Размер, байт;MD5;Способ;Итог;Сообщение;Секунды;Версия "
        "программы\r\n2026-12-17T05:30:08+03:00;ttyACM0;1024;fw.bin;3;900150983cd24fb0d6963f7d28e17f72;обычная;"
        "успешно;Прошивка завершена успешно;41,3;0.1.0\r\n";
    std::ofstream(path, std::ios::binary) << older;
    const RecordWritten written = UpdateRecord(path).append(rowFor("new"));
    EXPECT_EQ(written.place, RecordWritten::Place::Record);
    EXPECT_EQ(written.notice, "Учёт прошивок " + path +
                                  " был в прежнем виде (другие столбцы): он сохранён как " + folder.path +
                                  "/updates-прежний.csv, новые строки идут в новый файл.");
    EXPECT_EQ(read_file(folder.path + "/updates-прежний.csv"), older);
    EXPECT_EQ(portsOf(rowsOf(path)), std::vector<std::string>{"new"});

    std::ofstream(path, std::ios::binary) << "Дата;Что\r\n1;2\r\n";
    EXPECT_NE(UpdateRecord(path).append(rowFor("newer")).notice.find("/updates-прежний-2.csv"), std::string::npos);
    EXPECT_EQ(read_file(folder.path + "/updates-прежний-2.csv"), "Дата;Что\r\n1;2\r\n");
    EXPECT_EQ(read_file(folder.path + "/updates-прежний.csv"), older);
}

// What a window opens for reading: the record and, after it, the rows that
// still wait, each once, read while the record is held.
TEST(RecordWriters, TheTextForReadingHoldsTheWaitingRows) {
    TempFolder folder;
    const std::string path = folder.path + "/updates.csv";
    const UpdateRecord record(path, "");
    std::string problem;
    EXPECT_EQ(record.text_for_reading(problem), record_file_start()) << "no record yet: its header";
    EXPECT_EQ(problem, "");
    record.append(rowFor("in"));
    FileHolder holder(path);
    ASSERT_TRUE(holder.held());
    record.append(rowFor("waits"));
    const std::string text = record.text_for_reading(problem);
    EXPECT_EQ(problem, "");
    ASSERT_TRUE(text.starts_with(record_file_start()));
    std::vector<std::string> ports;
    std::istringstream lines(text.substr(record_file_start().size()));
    for (std::string line; std::getline(lines, line);) ports.push_back(portOf(line));
    EXPECT_EQ(ports, (std::vector<std::string>{"in", "waits"}));
}

TEST(RecordWriters, EachNoticeIsToldOnce) {
    RecordNotices notices;
    EXPECT_EQ(notices.once(""), "");
    EXPECT_EQ(notices.once("a"), "a");
    EXPECT_EQ(notices.once("a"), "");
    EXPECT_EQ(notices.once("b"), "b");
}

TEST(RecordWriters, DefaultFileInTheUsersDataFolder) {
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string kept = old ? old : "";
    ::setenv("XDG_DATA_HOME", "/srv/data", 1);
    EXPECT_EQ(default_record_path(), "/srv/data/pelorus-wifi-update/updates.csv");
    EXPECT_EQ(UpdateRecord(default_record_path()).waiting_path(), "/srv/data/pelorus-wifi-update/updates.csv.pending");
    ::unsetenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    EXPECT_EQ(default_record_path(), std::string(home ? home : ".") + "/.local/share/pelorus-wifi-update/updates.csv");
    if (old) ::setenv("XDG_DATA_HOME", kept.c_str(), 1);
}

}  // namespace
