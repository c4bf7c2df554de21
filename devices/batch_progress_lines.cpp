/*
 * Builds the display lines of a running batch as strings and leaves the printing to the caller.
 * Both line functions take their words from the device's status, and redraw_text wraps finished
 * lines in terminal control sequences.
 */
#include "devices/batch_progress_lines.h"

#include <algorithm>
#include <cstdio>

#include "texts/duration_text.h"
#include "texts/text_columns.h"

namespace {

constexpr int kBarWidth = 20;

}  // namespace

std::string device_progress_line(const DeviceStatus& status, const std::vector<DeviceStatus>& all) {
    size_t port_width = 0, serial_width = 0;
    for (const DeviceStatus& other : all) {
        port_width = std::max(port_width, text_width(other.device.port));
        serial_width = std::max(serial_width, text_width(device_serial_text(other.device)));
    }
    std::string line = pad_to_width(status.device.port, port_width) + "  SN " +
                       pad_to_width(device_serial_text(status.device), serial_width);
    if (status.percent >= 0) {
        // Rounded down, so 99 percent fills 19 of the 20 places and only 100 fills the bar. Above
        // 100 the count of dots would be negative, so percent must stay within 100.
        const int filled = status.percent * kBarWidth / 100;
        char percent[16];
        std::snprintf(percent, sizeof percent, "%3d%%", status.percent);
        line += "  [" + std::string(static_cast<size_t>(filled), '#') +
                std::string(static_cast<size_t>(kBarWidth - filled), '.') + "] " + percent;
    } else {
        // As wide as a bar with its percent (29 columns), so the state column does not shift when
        // the first percent comes.
        line += "  [" + std::string(kBarWidth, ' ') + "]     ";
    }
    return line + "  " + pad_to_width(state_word(status), 11) + "  " + elapsed_text(status.seconds);
}

std::string device_state_line(const DeviceStatus& status) {
    std::string line = device_display_name(status.device) + ": " + state_word(status);
    if (status.state == DeviceState::Succeeded || status.state == DeviceState::Failed) {
        const std::vector<std::string> outcome = device_outcome(status);
        std::string joined;
        for (const std::string& part : outcome) joined += (joined.empty() ? "" : " ") + part;
        // Without messages the outcome can be the state word itself, which would be shown twice.
        if (joined != state_word(status)) line += ": " + joined;
    }
    return line + "\n";
}

std::string redraw_text(const std::vector<std::string>& lines, size_t drawn) {
    std::string text;
    // Skipped for 0, which terminals commonly take as one line up.
    if (drawn > 0) text += "\x1b[" + std::to_string(drawn) + "A";
    for (const std::string& line : lines) text += "\r" + line + "\x1b[K\n";
    return text;
}
