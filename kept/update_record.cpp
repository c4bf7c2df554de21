#include "kept/update_record.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "kept/record_file.h"
#include "kept/user_data_folder.h"
#include "link/utf8_path.h"

namespace {

namespace fs = std::filesystem;

// Our writers hold a lock for one row or one move of waiting rows; a
// program that holds it longer is not waited for: the row waits instead.
constexpr std::chrono::milliseconds kLockPatience(1000);

// Every writer of this process, whatever its thread: the file's lock takes
// over between processes.
std::mutex& processMutex() {
    static std::mutex mutex;
    return mutex;
}

void makeFolder(const std::string& path) {
    std::error_code error;
    const fs::path folder = path_from_utf8(path).parent_path();
    if (!folder.empty()) fs::create_directories(folder, error);
}

// "updates-прежний.csv", then "updates-прежний-2.csv" ...: a free name beside the record.
std::string asideName(const std::string& path) {
    const fs::path record = path_from_utf8(path);
    const std::string stem = utf8_from_path(record.stem()), extension = utf8_from_path(record.extension());
    std::error_code error;
    for (int n = 1;; ++n) {
        const std::string name = stem + "-прежний" + (n == 1 ? "" : "-" + std::to_string(n)) + extension;
        const fs::path aside = record.parent_path() / path_from_utf8(name);
        if (!fs::exists(aside, error)) return utf8_from_path(aside);
    }
}

// The whole rows (CR LF ended) of a text, each with its line end.
std::vector<std::string> wholeRows(const std::string& text) {
    std::vector<std::string> rows;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        if (end > start) rows.push_back(text.substr(start, end + 2 - start));
    return rows;
}

// What an attempt at one file came to.
struct Attempt {
    enum class Kind { Written, Waiting, Failed } kind = Kind::Written;
    std::string reason;   // why the record was not written
    std::string renamed;  // where an older record went
};

// The waiting file's rows that the record's tail does not hold yet: a crash
// after a move and before the waiting file's removal leaves them in both.
std::string rowsToMove(LockedFile& record, const std::string& waiting) {
    const uint64_t size = record.size();
    const uint64_t tail = std::min<uint64_t>(size, 2 * waiting.size() + 4096);
    std::unordered_set<std::string> present;
    for (const std::string& row : wholeRows(record.read(size - tail, static_cast<size_t>(tail))))
        if (const std::string id = record_row_id(row); !id.empty()) present.insert(id);
    std::string moved;
    for (const std::string& row : wholeRows(waiting)) {
        const std::string id = record_row_id(row);
        if (id.empty() || !present.count(id)) moved += row;
    }
    return moved;
}

// A line end first when the file's last row was cut short (a crash).
std::string afterCutRow(LockedFile& file) {
    const uint64_t size = file.size();
    return size > 0 && file.read(size - 1, 1) != "\n" ? "\r\n" : "";
}

// `rows` to the waiting file beside `path` ("" only looks whether it can be written).
Attempt waitBeside(const std::string& path, const std::string& rows, const std::string& reason) {
    LockedFile waiting;
    std::string waiting_reason;
    if (waiting.open(UpdateRecord::waiting_path_of(path), true, kLockPatience, waiting_reason) ==
            LockedFile::Opened::Locked &&
        waiting.append(afterCutRow(waiting) + rows, waiting_reason)) {
        if (waiting.size() == 0) waiting.remove(waiting_reason);
        return {Attempt::Kind::Waiting, reason, ""};
    }
    return {Attempt::Kind::Failed, reason + "; " + UpdateRecord::waiting_path_of(path) + ": " + waiting_reason, ""};
}

// The rows that wait beside the record at `path`, then `rows`, into it.
Attempt writeAt(const std::string& path, const std::string& rows) {
    makeFolder(path);
    LockedFile record;
    std::string reason;
    if (record.open(path, true, kLockPatience, reason) != LockedFile::Opened::Locked)
        return waitBeside(path, rows, reason);
    const std::string start = record_file_start();
    std::string renamed;
    if (record.size() > 0 && record.read(0, start.size()) != start) {
        // Another header: its rows keep their columns in a file of their own.
        const std::string aside = asideName(path);
        const std::string problem = record_file_rename(path, aside);
        if (!problem.empty())
            return waitBeside(path, rows, "он в прежнем виде (другие столбцы) и не переименовывается: " + problem);
        record.close();
        if (record.open(path, true, kLockPatience, reason) != LockedFile::Opened::Locked)
            return waitBeside(path, rows, reason);
        renamed = aside;
    }
    std::string text = record.size() == 0 ? start : afterCutRow(record);
    LockedFile waiting;
    std::string waiting_reason;
    const bool moving = waiting.open(UpdateRecord::waiting_path_of(path), false, kLockPatience, waiting_reason) ==
                        LockedFile::Opened::Locked;
    if (moving) text += rowsToMove(record, waiting.read(0, static_cast<size_t>(waiting.size())));
    if (!record.append(text + rows, reason)) {
        waiting.close();
        record.close();
        return waitBeside(path, rows, reason);
    }
    if (moving) waiting.remove(waiting_reason);
    return {Attempt::Kind::Written, "", renamed};
}

std::string recordName(const std::string& path) { return "Учёт прошивок " + path; }

// The whole file; a file that is not there reads as empty.
bool readWhole(const std::string& path, std::string& text) {
    std::FILE* file = utf8_fopen(path, "rb");
    if (!file) return true;
    char block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return !failed;
}

std::string waitingNotice(const std::string& path, const std::string& reason) {
    return recordName(path) + " сейчас не записывается: " + reason + ".\nСтроки ждут в файле " +
           UpdateRecord::waiting_path_of(path) + " и будут добавлены в учёт, как только его можно будет записать.";
}

std::string renamedNotice(const std::string& path, const std::string& aside) {
    return recordName(path) + " был в прежнем виде (другие столбцы): он сохранён как " + aside +
           ", новые строки идут в новый файл.";
}

// What became of `rows` (none: a start's look), told as the user reads it.
RecordWritten write(const std::string& path, const std::string& fallback, const std::string& rows) {
    const Attempt here = writeAt(path, rows);
    switch (here.kind) {
        case Attempt::Kind::Written:
            return {RecordWritten::Place::Record, here.renamed.empty() ? "" : renamedNotice(path, here.renamed)};
        case Attempt::Kind::Waiting: return {RecordWritten::Place::Waiting, waitingNotice(path, here.reason)};
        case Attempt::Kind::Failed: break;
    }
    std::string lost = recordName(path) + " не записывается: " + here.reason;
    if (!fallback.empty() && fallback != path) {
        const Attempt there = writeAt(fallback, rows);
        const std::string instead = lost + ".\nСтроки идут в учёт прошивок в папке данных программы: " + fallback + ".";
        switch (there.kind) {
            case Attempt::Kind::Written:
                return {RecordWritten::Place::Elsewhere,
                        instead + (there.renamed.empty() ? "" : "\n" + renamedNotice(fallback, there.renamed))};
            case Attempt::Kind::Waiting:
                return {RecordWritten::Place::Elsewhere, instead + "\n" + waitingNotice(fallback, there.reason)};
            case Attempt::Kind::Failed: break;
        }
        lost += ".\n" + recordName(fallback) + " тоже не записывается: " + there.reason;
    }
    if (rows.empty()) return {RecordWritten::Place::Nowhere, lost + "."};
    return {RecordWritten::Place::Nowhere, lost + ".\nСтрока учёта не записана никуда; вот она:\n" + rows};
}

}  // namespace

std::string default_record_path() { return utf8_from_path(path_from_utf8(user_data_folder()) / u8"updates.csv"); }

std::string UpdateRecord::waiting_path_of(const std::string& record) { return record + ".pending"; }

RecordWritten UpdateRecord::prepare() const {
    std::lock_guard<std::mutex> lock(processMutex());
    return write(path_, fallback_, "");
}

RecordWritten UpdateRecord::append(UpdateRecordRow row) const {
    if (row.id.empty()) row.id = new_record_row_id();
    std::lock_guard<std::mutex> lock(processMutex());
    return write(path_, fallback_, record_row_text(row));
}

std::string UpdateRecord::text_for_reading(std::string& problem) const {
    // Read without waiting for any writer (a window's thread asks): the
    // waiting rows first, then the record, so that rows moved in between
    // are found in the record and not taken twice.
    std::string waiting, text;
    if (!readWhole(waiting_path(), waiting) || !readWhole(path_, text)) {
        problem = recordName(path_) + " не читается";
        return "";
    }
    if (text.empty()) text = record_file_start();
    if (!text.ends_with("\n")) text += "\r\n";
    std::unordered_set<std::string> present;
    for (const std::string& row : wholeRows(text))
        if (const std::string id = record_row_id(row); !id.empty()) present.insert(id);
    for (const std::string& row : wholeRows(waiting))
        if (!present.count(record_row_id(row))) text += row;
    return text;
}

std::string RecordNotices::once(const std::string& notice) {
    std::lock_guard<std::mutex> lock(mutex_);
    return notice.empty() || !told_.insert(notice).second ? "" : notice;
}
