#include "log_file_parts.h"

namespace {

const std::string kOutcomeStart = "# Итог: ";

bool marked_at(const std::string& text, size_t at) { return text.compare(at, 2, "# ") == 0; }

}  // namespace

LogFileParts split_log_file(const std::string& text) {
    LogFileParts parts;
    size_t begin = 0;
    // The header: the marked lines before the outcome's first one (with no
    // line of the log, the outcome follows the header at once).
    while (begin < text.size() && marked_at(text, begin) && text.compare(begin, kOutcomeStart.size(), kOutcomeStart) != 0) {
        const size_t end = text.find('\n', begin);
        begin = end == std::string::npos ? text.size() : end + 1;
    }
    // The outcome: the marked lines at the end, up to the last unmarked one.
    size_t end = text.size();
    while (end > begin) {
        const size_t newline = end >= 2 ? text.rfind('\n', end - 2) : std::string::npos;
        size_t start = newline == std::string::npos ? 0 : newline + 1;
        if (start < begin) start = begin;
        if (!marked_at(text, start)) break;
        end = start;
    }
    parts.header = text.substr(0, begin);
    parts.body = text.substr(begin, end - begin);
    parts.outcome = text.substr(end);
    return parts;
}
