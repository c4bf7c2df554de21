/*
 * Turns one finished update into a line of a semicolon-separated file and hands it to the record
 * file functions. A caller fills an UpdateRecordRow, with fill_image_facts for the size and MD5,
 * and append composes the line and writes it. Calling problem takes the same path without a row,
 * which tells beforehand whether the file can be written. Both return an empty string on success
 * and otherwise a message that names the file.
 */
#include "flow/update_record.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "flow/image_facts.h"
#include "flow/record_file.h"
#include "flow/user_data_folder.h"

#ifndef PELORUS_VERSION
// Used when the build defines no version; it fills the last column of each row.
#define PELORUS_VERSION "0"
#endif

namespace {

namespace fs = std::filesystem;

// Built from char8_t so that the bytes are taken as UTF-8; on Windows a plain char string would be
// read in the system's code page.
fs::path utf8Path(const std::string& path) { return fs::path(std::u8string(path.begin(), path.end())); }

// A field as a spreadsheet reads it back: quoted when it holds the
// separator, a quote or a line break, its quotes doubled.
std::string field(const std::string& text) {
    if (text.find_first_of(";\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        // The text a"b;c becomes "a""b;c" with its outer quotes.
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// "12,3": the decimal comma of a Russian locale.
std::string secondsText(double seconds) {
    char text[32];
    // One decimal, so 12.34 becomes "12,3"; a negative duration is written as "0,0".
    std::snprintf(text, sizeof text, "%.1f", seconds < 0 ? 0.0 : seconds);
    for (char& c : text)
        if (c == '.') c = ',';
    return text;
}

// Both separators count on either platform; a path that ends in one gives an empty name.
std::string fileName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string unwritable(const std::string& path, const std::string& reason) {
    return "Журнал прошивок " + path + " не записывается: " + reason;
}

}  // namespace

std::string record_time_text(std::time_t when) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &when);
    long offset_seconds = 0;
    {
        // The local time read as if it were UTC, less the moment: the zone's offset then.
        std::tm copy = local;
        offset_seconds = static_cast<long>(_mkgmtime(&copy) - when);
    }
#else
    localtime_r(&when, &local);
    const long offset_seconds = local.tm_gmtoff;
#endif
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    // The sign is dropped before dividing, so hours and minutes both come out non-negative: -12600
    // seconds give 210 minutes, written "-03:30". The remainder by a day keeps the hours within
    // two digits.
    const int minutes = static_cast<int>((offset_seconds < 0 ? -offset_seconds : offset_seconds) / 60 % (24 * 60));
    char offset[16];
    std::snprintf(offset, sizeof offset, "%c%02d:%02d", offset_seconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return std::string(stamp) + offset;
}

std::string update_way_text(UpdateWay way) {
    switch (way) {
        case UpdateWay::Normal: return "обычная";
        case UpdateWay::Sector: return "по секторам";
        case UpdateWay::Compressed: return "сжатая";
        case UpdateWay::Difference: return "разностная";
        case UpdateWay::Package: return "пакет";
    }
    return "";
}

std::string update_outcome_text(UpdateOutcome outcome) {
    switch (outcome) {
        case UpdateOutcome::Success: return "успешно";
        case UpdateOutcome::Failed: return "ошибка";
        case UpdateOutcome::WrittenNotChecked: return "записана, не проверена";
    }
    return "";
}

// The eleven headings stand in the order of the fields in record_row_text, and the two must change
// together. A file that already has content keeps the header it was started with.
std::string record_file_start() {
    return "\xEF\xBB\xBF"
           "Время;Порт;Серийный номер;Файл образа;Размер, байт;MD5;Способ;Итог;Сообщение;Секунды;Версия программы\r\n";
}

std::string record_row_text(const UpdateRecordRow& row) {
    const std::string fields[] = {record_time_text(row.when),
                                  row.port,
                                  row.serial,
                                  fileName(row.image),
                                  std::to_string(row.image_size),
                                  row.image_md5,
                                  update_way_text(row.way),
                                  update_outcome_text(row.outcome),
                                  first_line(row.message),
                                  secondsText(row.seconds),
                                  PELORUS_VERSION};
    std::string line;
    // An empty line marks the first field, which works because the time text is never empty. Later
    // empty fields still get their separator, so the columns stay in place.
    for (const std::string& text : fields) line += (line.empty() ? "" : ";") + field(text);
    return line + "\r\n";
}

// Keeps the row short when a message has several lines; one that begins with a line break gives an
// empty field.
std::string first_line(const std::string& message) {
    const size_t end = message.find_first_of("\r\n");
    return end == std::string::npos ? message : message.substr(0, end);
}

UpdateOutcome update_outcome(RawUpdateResult result) {
    switch (result) {
        case RawUpdateResult::Success: return UpdateOutcome::Success;
        // Written but without digests to compare is kept apart from VerifyFailed, where the check
        // ran and found a difference.
        case RawUpdateResult::WrittenNotVerified: return UpdateOutcome::WrittenNotChecked;
        case RawUpdateResult::Refused:
        case RawUpdateResult::FirstCopyFailed:
        case RawUpdateResult::SecondCopyFailed:
        case RawUpdateResult::VerifyFailed: return UpdateOutcome::Failed;
    }
    return UpdateOutcome::Failed;
}

void fill_image_facts(UpdateRecordRow& row, const std::string& path) {
    const ImageFacts facts = read_image_facts(path);
    // A file that cannot be looked at is recorded with size 0 and no MD5; one too large to read
    // keeps its size.
    row.image_size = facts.size.value_or(0);
    row.image_md5 = facts.md5;
}

std::string default_record_path() {
    const std::u8string text = (utf8Path(user_data_folder()) / u8"updates.csv").u8string();
    return std::string(text.begin(), text.end());
}

std::string UpdateRecord::problem() const {
    std::error_code error;
    const fs::path folder = utf8Path(path_).parent_path();
    // The error is not looked at here: if the folder is still absent, opening the file fails and
    // supplies the reason. A bare file name has no parent folder to create.
    if (!folder.empty()) fs::create_directories(folder, error);
    const std::string reason = record_file_check(path_, record_file_start());
    return reason.empty() ? "" : unwritable(path_, reason);
}

std::string UpdateRecord::append(const UpdateRecordRow& row) const {
    std::error_code error;
    const fs::path folder = utf8Path(path_).parent_path();
    // Repeated for each row, so a folder removed since the last one is made again.
    if (!folder.empty()) fs::create_directories(folder, error);
    const std::string reason = record_file_append(path_, record_file_start(), record_row_text(row));
    return reason.empty() ? "" : unwritable(path_, reason);
}
