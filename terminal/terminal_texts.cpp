/*
 * Puts values into the marked places of the header's messages; each function passes its values in
 * the order of the marks.
 */
#include "terminal/terminal_texts.h"

#include <vector>

namespace {

// One pass over the pattern: a value that holds "%2" itself stays as it is.
std::string filled(const char* pattern, const std::vector<std::string>& values) {
    const std::string text = pattern;
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A mark needs a digit that has a value: with one value "%2" stays as text, as does a '%'
        // at the end. One digit is read, so "%12" is the first value and then "2".
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' &&
            static_cast<size_t>(text[i + 1] - '1') < values.size()) {
            out += values[static_cast<size_t>(text[i + 1] - '1')];
            // This passes the '%', the loop's own step the digit.
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::string terminal_capture_failed_text(const std::string& file, const std::string& reason) {
    return filled(kCaptureFailedMessage, {file, reason});
}

std::string terminal_capture_moved_text(const std::string& folder, const std::string& file) {
    return filled(kCaptureMovedMessage, {folder, file});
}

std::string terminal_device_lost_text(const std::string& port) {
    return filled(kTerminalDeviceLostMessage, {port});
}
