/*
 * Builds the text placed before and after a log's own lines. Both functions put every line through
 * add_line, which gives it the mark and the CR LF ending, so a value that contains a line break
 * would produce a line without the mark. Nothing is written to a file here; the callers get
 * strings.
 */
#include "kept/log_header.h"

#include <cstdio>

#include "kept/local_time.h"
#include "texts/russian_plural.h"

namespace {

void add_line(std::string& text, const std::string& line) {
    text += kLogRecordMark;
    text += line;
    text += "\r\n";
}

}  // namespace

std::string log_header_text(const LogHeader& header) {
    // The local time as the technician's clock showed it, with its offset,
    // so that it lines up with a service centre's records elsewhere.
    const std::tm shown = utc_time(header.started + header.utc_offset_minutes * 60);
    // The sign is printed apart from the digits, so both parts must be positive: -210 minutes
    // gives '-', 210 / 60 = 3 and 210 % 60 = 30, shown as -03:30.
    const int offset = header.utc_offset_minutes < 0 ? -header.utc_offset_minutes : header.utc_offset_minutes;
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d %c%02d:%02d", shown.tm_year + 1900,
                  shown.tm_mon + 1, shown.tm_mday, shown.tm_hour, shown.tm_min, shown.tm_sec,
                  header.utc_offset_minutes < 0 ? '-' : '+', offset / 60, offset % 60);

    std::string text;
    add_line(text, "Pelorus Wi-Fi Firmware Update " + header.version);
    add_line(text, std::string("Начало: ") + stamp);
    add_line(text, "Система: " + header.system);
    if (!header.port.empty())
        add_line(text, "Порт: " + header.port +
                           (header.serial_number.empty() ? "" : ", серийный номер " + header.serial_number));
    if (!header.image_name.empty()) {
        std::string image = "Образ: " + header.image_name;
        // Tests whether a size is present, not its value, so an image of zero bytes still has its
        // size shown.
        if (header.image_size) image += ", " + russian_count(*header.image_size, kBytesForms);
        if (!header.image_md5.empty()) image += ", MD5 " + header.image_md5;
        add_line(text, image);
    }
    return text;
}

std::string log_outcome_text(const LogOutcome& outcome) {
    std::string text;
    if (outcome.messages.empty()) add_line(text, "Итог: сообщений не было");
    for (const std::string& message : outcome.messages) {
        // Each line of a message on a line of its own, as the box showed it.
        std::string::size_type start = 0;
        bool first = true;
        // The <= lets an empty message still give one line. For "a\r\nb" the first pass takes
        // "a\r", drops the '\r' and moves start to 3; the second takes "b" and sets start to 5,
        // past the size of 4, which ends the loop.
        while (start <= message.size()) {
            std::string::size_type end = message.find('\n', start);
            if (end == std::string::npos) end = message.size();
            std::string line = message.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // The six spaces are as wide as the label, so the further lines of a message stand
            // under its first.
            add_line(text, (first ? "Итог: " : "      ") + line);
            first = false;
            start = end + 1;
        }
    }
    if (outcome.exit_status) add_line(text, "Код завершения: " + std::to_string(*outcome.exit_status));
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", outcome.seconds);
    add_line(text, std::string("Длительность: ") + seconds + " с");
    return text;
}
