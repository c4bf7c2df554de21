/*
 * Sorts captured loader output into log lines and progress text in one pass from left to right. At
 * each position the progress forms are tried first, and what matches none of them is a log line up
 * to its CR LF. The filters below work on the resulting lines and keep their order.
 */
#include "log_text.h"

#include <cctype>

namespace {

// "[ 27% ]\n" or "[ 100% ]\n" at `pos` (the blank before it is taken as a
// progress character on its own); returns its length or 0.
size_t percentAt(const std::string& out, size_t pos) {
    if (out.compare(pos, 2, "[ ") != 0) return 0;
    size_t p = pos + 2;
    while (p < out.size() && (out[p] == ' ' || std::isdigit(static_cast<unsigned char>(out[p])))) ++p;
    if (out.compare(p, 4, "% ]\n") != 0) return 0;
    // For "[ 27% ]\n" p stops at pos + 4, on the percent sign, so the length is 8.
    return p + 4 - pos;
}

}  // namespace

LoaderOutput splitLoaderOutput(const std::string& out) {
    LoaderOutput result;
    size_t pos = 0;
    while (pos < out.size()) {
        char c = out[pos];
        if (out.compare(pos, 9, "Uploading") == 0) {
            size_t end = out.find('\n', pos);
            end = end == std::string::npos ? out.size() : end + 1;
            result.progress.append(out, pos, end - pos);
            pos = end;
        } else if (c == '.' || c == ' ' || c == '\n') {
            // Reached only between log lines: dots and blanks inside one are taken along with it.
            result.progress.push_back(c);
            ++pos;
        } else if (size_t n = percentAt(out, pos)) {
            result.progress.append(out, pos, n);
            pos += n;
        } else {
            size_t end = out.find("\r\n", pos);
            if (end == std::string::npos) {
                // Output that stops without CR LF still yields its last line.
                result.lines.push_back(out.substr(pos));
                break;
            }
            result.lines.push_back(out.substr(pos, end - pos));
            pos = end + 2;
        }
    }
    return result;
}

std::vector<std::string> upperLevelLines(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines)
        if (line.empty() || line[0] != '\t') out.push_back(line);
    return out;
}

std::vector<std::string> withoutLineSetup(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines)
        if (line != "\tTIOCMBIC call failed" && line != "\tEscapeCommFunction call failed" &&
            line != "\tSetCommState call failed")
            out.push_back(line);
    return out;
}

std::vector<std::string> lastLines(const std::vector<std::string>& lines, size_t n) {
    // Without this check a larger n would put the start iterator before begin().
    if (lines.size() <= n) return lines;
    return std::vector<std::string>(lines.end() - static_cast<long>(n), lines.end());
}
