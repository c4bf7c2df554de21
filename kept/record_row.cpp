/*
 * Turns one update into its line of text and finds the code in such a line again. Text fields are
 * reduced first (the port to its listed name, the path to its last part, the message to one line)
 * and then pass through record_text_field; times, numbers, fixed words and the code go in as they
 * are. The code stands last, where record_row_id looks for it, and the header of record_file_start
 * names the columns in the same order. Threads asking for a new code share one generator behind a
 * mutex.
 */
#include "kept/record_row.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "kept/local_time.h"

#ifndef PELORUS_VERSION
#define PELORUS_VERSION "0"
#endif

namespace {

// Shared by new_record_row_id and record_row_id. The "%016llx" there repeats the digit count, so
// the two change together, and codes of another length would no longer be found in rows already
// written.
constexpr char kIdMark = 'r';
constexpr size_t kIdDigits = 16;

// Quoted when it holds the separator, a quote or a line break, its quotes doubled.
std::string quoted(const std::string& text) {
    if (text.find_first_of(";\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// "12,3": the decimal comma of a Russian locale.
std::string secondsText(double seconds) {
    char text[32];
    // 12.34 gives "12.3" and then "12,3"; a negative time is written as "0,0".
    std::snprintf(text, sizeof text, "%.1f", seconds < 0 ? 0.0 : seconds);
    for (char& c : text)
        if (c == '.') c = ',';
    return text;
}

std::string fileName(const std::string& path) {
    // Both separators count on every system; a path that ends in one gives "".
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool endsASentence(const std::string& line) {
    if (line.empty()) return true;
    if (std::string(".!?:;").find(line.back()) != std::string::npos) return true;
    // The ellipsis takes several bytes in UTF-8, so back() could not match it.
    return line.ends_with("…");
}

}  // namespace

std::string record_time_text(std::time_t when) {
    const std::tm local = local_time(when);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    return stamp;
}

std::string record_utc_offset_text(std::time_t when) {
    const int offset = local_utc_offset_minutes(when);
    const int minutes = offset < 0 ? -offset : offset;
    char text[16];
    // The sign is taken off first, since division would leave it on both parts: -210 becomes 210,
    // then 3 and 30, "UTC-03:30".
    std::snprintf(text, sizeof text, "UTC%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60 % 100, minutes % 60);
    return text;
}

std::string update_way_text(UpdateWay way) {
    switch (way) {
        case UpdateWay::Normal: return "обычная";
        case UpdateWay::Sector: return "по секторам";
        case UpdateWay::Compressed: return "сжатая";
        case UpdateWay::Difference: return "разностная";
        case UpdateWay::Package: return "пакет";
        case UpdateWay::Nothing: return "ничего не записано";
    }
    return "";
}

std::string update_outcome_text(UpdateOutcome outcome) {
    switch (outcome) {
        case UpdateOutcome::Success: return "успешно";
        case UpdateOutcome::Failed: return "ошибка";
        case UpdateOutcome::WrittenNotChecked: return "записана, не проверена";
        case UpdateOutcome::Stopped: return "остановлено";
    }
    return "";
}

// UpdateRecord compares a file's first bytes with this text and renames the file aside when they
// differ, so any change here, even to one letter, starts a new record file.
std::string record_file_start() {
    return "\xEF\xBB\xBF"
           "Время;Смещение от UTC;Порт;Серийный номер;Файл образа;Размер, байт;MD5;Способ;Итог;Сообщение;Секунды;"
           "Версия программы;Код строки\r\n";
}

std::string record_port_name(const std::string& port) {
    std::string name = port;
    if (name.starts_with("\\\\.\\")) name.erase(0, 4);
    // Only a name directly under /dev/ is shortened: in "/dev/pts/3" a slash follows from position
    // 5 on, so it stays whole.
    if (name.starts_with("/dev/") && name.find('/', 5) == std::string::npos) name.erase(0, 5);
    // Windows' names in any case are one port: the list shows "COM7".
    if (name.size() > 3 && std::all_of(name.begin() + 3, name.end(), [](unsigned char c) { return std::isdigit(c); })) {
        std::string head = name.substr(0, 3);
        for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (head == "COM") name.replace(0, 3, head);
    }
    return name;
}

std::string record_message_text(const std::string& message) {
    std::vector<std::string> lines;
    size_t start = 0;
    // "<=" lets an empty message, or the end after a last line break, count as one more empty
    // line; start then passes size() and the loop ends.
    while (start <= message.size()) {
        size_t end = message.find_first_of("\r\n", start);
        if (end == std::string::npos) end = message.size();
        lines.push_back(message.substr(start, end - start));
        start = end + 1;
    }
    // A message without line breaks is returned untouched, trailing spaces included.
    if (lines.size() == 1) return message;
    std::string text;
    for (std::string line : lines) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
        // "\r\n" splits twice and leaves an empty line between, dropped here with the blank ones.
        if (line.empty()) continue;
        // "Ошибка 5" and "Порт не найден" join as "Ошибка 5. Порт не найден"; after "Ошибка:" a
        // space is enough.
        if (!text.empty()) text += endsASentence(text) ? " " : ". ";
        text += line;
    }
    return text;
}

std::string record_text_field(const std::string& text) {
    const bool formula_like = !text.empty() && std::string("=+-@\t\r").find(text.front()) != std::string::npos;
    // The apostrophe goes in before quoting, so it lands inside the quotes: =a;b becomes "'=a;b".
    return quoted(formula_like ? "'" + text : text);
}

std::string record_row_text(const UpdateRecordRow& row) {
    // The order must stay that of the header in record_file_start. An unknown size leaves its
    // field empty, while a size of 0 is written as "0".
    const std::string fields[] = {record_time_text(row.when),
                                  record_utc_offset_text(row.when),
                                  record_text_field(record_port_name(row.port)),
                                  record_text_field(row.serial),
                                  record_text_field(fileName(row.image)),
                                  row.image_size ? std::to_string(*row.image_size) : "",
                                  record_text_field(row.image_md5),
                                  update_way_text(row.way),
                                  update_outcome_text(row.outcome),
                                  record_text_field(record_message_text(row.message)),
                                  secondsText(row.seconds),
                                  record_text_field(PELORUS_VERSION),
                                  row.id};
    std::string line;
    // The separator depends on the line being non-empty, which works because the first field, the
    // time, is never empty.
    for (const std::string& text : fields) line += (line.empty() ? "" : ";") + text;
    return line + "\r\n";
}

std::string new_record_row_id() {
    // Seeded once per process from the system's randomness, the clock and
    // the thread: two processes started together draw apart.
    static std::mutex mutex;
    static std::mt19937_64 draw([] {
        std::random_device device;
        std::seed_seq seed{device(), device(),
                           static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()),
                           static_cast<unsigned>(std::hash<std::thread::id>{}(std::this_thread::get_id()))};
        return std::mt19937_64(seed);
    }());
    std::lock_guard<std::mutex> lock(mutex);
    // Room for the mark, 16 digits and the closing zero.
    char text[kIdDigits + 2];
    std::snprintf(text, sizeof text, "%c%016llx", kIdMark, static_cast<unsigned long long>(draw()));
    return text;
}

std::string record_row_id(const std::string& line) {
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // The code holds no ";", so the last one in the line precedes it even when a quoted message
    // has separators of its own.
    const size_t separator = text.rfind(';');
    const std::string id = separator == std::string::npos ? "" : text.substr(separator + 1);
    // A header, a row cut short within its code or a code retyped in capitals gives "", and
    // UpdateRecord then cannot recognise the row as a duplicate.
    if (id.size() != kIdDigits + 1 || id[0] != kIdMark) return "";
    const bool hex = std::all_of(id.begin() + 1, id.end(),
                                 [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    return hex ? id : "";
}

UpdateOutcome update_outcome(RawUpdateResult result) {
    switch (result) {
        case RawUpdateResult::Success: return UpdateOutcome::Success;
        case RawUpdateResult::WrittenNotVerified: return UpdateOutcome::WrittenNotChecked;
        case RawUpdateResult::Stopped: return UpdateOutcome::Stopped;
        case RawUpdateResult::Refused:
        case RawUpdateResult::FirstCopyFailed:
        case RawUpdateResult::SecondCopyFailed:
        case RawUpdateResult::VerifyFailed: return UpdateOutcome::Failed;
    }
    // Reached only by a value outside the enumeration, which counts as a failure.
    return UpdateOutcome::Failed;
}
