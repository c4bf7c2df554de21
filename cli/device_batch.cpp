/*
 * Pure text functions for working on several devices at once: they read port list items, port
 * names and a device's output lines, and build arguments, log names, progress lines and the
 * closing table. No function does input or output or keeps state between calls, so the caller
 * prints the results and remembers what is on the screen. Columns are measured by text_width and
 * filled by padded, because the Russian words take more bytes than columns. A device's final text
 * comes from device_outcome for both the state line and the table.
 */
#include "cli/device_batch.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

constexpr int kBarWidth = 20;
const char* const kNoSerial = "—";

// Text wider than `width` comes back whole, never cut, so callers take the width from the widest
// cell first.
std::string padded(const std::string& text, size_t width) {
    const size_t shown = text_width(text);
    return shown >= width ? text : text + std::string(width - shown, ' ');
}

std::string serialText(const BatchDevice& device) {
    return device.serial.empty() ? std::string(kNoSerial) : device.serial;
}

std::string deviceName(const BatchDevice& device) { return device.port + " (SN " + serialText(device) + ")"; }

}  // namespace

// Counts code points, not bytes: kNoSerial is three bytes in UTF-8 but one column. A character
// drawn two columns wide still counts as one.
size_t text_width(const std::string& text) {
    // Continuation bytes of UTF-8 (10xxxxxx) add no column.
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// "COM3 (SN: 123)" gives port "COM3" and serial "123"; an item without that ending is all port,
// with an empty serial. The marker holds no ')', so a final ')' lies after it and the length below
// cannot go under zero.
BatchDevice device_from_port_list_item(const std::string& item) {
    const std::string marker = " (SN: ";
    const size_t at = item.rfind(marker);
    if (at == std::string::npos || item.empty() || item.back() != ')') return {item, ""};
    return {item.substr(0, at), item.substr(at + marker.size(), item.size() - at - marker.size() - 1)};
}

// One spelling per port, for comparing: "ttyUSB0" becomes "/dev/ttyUSB0", and on Windows
// "\\.\com3" becomes "COM3".
std::string port_key(const std::string& port, bool windows) {
    if (!windows) return port.starts_with('/') ? port : "/dev/" + port;
    std::string key = port.rfind("\\\\.\\", 0) == 0 ? port.substr(4) : port;
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

// Returns the later of two equal ports as the user spelled it: for "COM3", "com3" on Windows that
// is "com3".
std::optional<std::string> repeated_port(const std::vector<std::string>& ports, bool windows) {
    for (size_t i = 0; i < ports.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (port_key(ports[i], windows) == port_key(ports[j], windows)) return ports[i];
    return std::nullopt;
}

// Log "logs/run.log" with port "/dev/ttyUSB0" gives "logs/run-ttyUSB0.log". Separators and colons
// in the port become dashes, so the name cannot point into another folder.
std::string device_log_name(const std::string& log, const std::string& port) {
    std::string name = port.rfind("/dev/", 0) == 0 ? port.substr(5) : port;
    if (name.rfind("\\\\.\\", 0) == 0) name = name.substr(4);
    for (char& c : name)
        if (c == '/' || c == '\\' || c == ':') c = '-';
    name.erase(0, name.find_first_not_of('-'));
    // The extension is what follows the last dot of the file's own name.
    const size_t folder_end = log.find_last_of("/\\");
    const size_t dot = log.rfind('.');
    const size_t name_start = folder_end == std::string::npos ? 0 : folder_end + 1;
    // A dot in a folder ("run.d/log") or at the start of the name (".log") begins no extension;
    // the port then goes at the very end.
    const bool has_extension = dot != std::string::npos && dot > name_start;
    if (!has_extension) return log + "-" + name;
    return log.substr(0, dot) + "-" + name + log.substr(dot);
}

std::vector<std::string> device_arguments(const std::string& command, const std::string& port,
                                          const std::string& log, const std::vector<std::string>& rest) {
    std::vector<std::string> arguments = {command, kReportProgressOption, "--port", port};
    if (!log.empty()) {
        arguments.push_back("--log");
        arguments.push_back(log);
    }
    arguments.insert(arguments.end(), rest.begin(), rest.end());
    return arguments;
}

DeviceLine parse_device_line(std::string line) {
    std::erase(line, '\r');
    const std::string prefix = kProgressLinePrefix;
    if (line.rfind(prefix, 0) == 0) {
        const std::string number = line.substr(prefix.size());
        // At most three digits, so std::stoi cannot overflow. A number above 100, or anything else
        // after the prefix, falls through and is returned as ordinary text with its prefix.
        if (!number.empty() && number.size() <= 3 && std::all_of(number.begin(), number.end(), [](char c) {
                return c >= '0' && c <= '9';
            })) {
            const int percent = std::stoi(number);
            if (percent <= 100) return {percent, ""};
        }
    }
    return {std::nullopt, line};
}

std::string state_word(DeviceState state, const std::string& working) {
    switch (state) {
        case DeviceState::Starting: return "подключение";
        case DeviceState::Working: return working;
        case DeviceState::Succeeded: return "готово";
        case DeviceState::Failed: return "ошибка";
    }
    return "";
}

std::string elapsed_text(double seconds) {
    // Rounds to the nearest second before splitting, so 59.6 shows as 1:00 and never as 0:60.
    // Minutes run on past an hour: 3661 gives 61:01.
    const long whole = seconds < 0 ? 0 : static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

std::string device_progress_line(const DeviceStatus& status, const std::vector<DeviceStatus>& all,
                                 const std::string& working) {
    size_t port_width = 0, serial_width = 0;
    for (const DeviceStatus& other : all) {
        port_width = std::max(port_width, text_width(other.device.port));
        serial_width = std::max(serial_width, text_width(serialText(other.device)));
    }
    std::string line = padded(status.device.port, port_width) + "  SN " + padded(serialText(status.device), serial_width);
    if (status.percent >= 0) {
        // Rounds down: 45 % fills 9 of 20 cells, 99 % fills 19, and only 100 % fills the bar. The
        // percentage must not exceed 100, or the count of dots below goes negative before its cast
        // to size_t.
        const int filled = status.percent * kBarWidth / 100;
        char percent[16];
        std::snprintf(percent, sizeof percent, "%3d%%", status.percent);
        line += "  [" + std::string(static_cast<size_t>(filled), '#') +
                std::string(static_cast<size_t>(kBarWidth - filled), '.') + "] " + percent;
    } else {
        // Five spaces stand for the blank and the four characters of "%3d%%", so the state column
        // stays in place while no percentage is known.
        line += "  [" + std::string(kBarWidth, ' ') + "]     ";
    }
    // 11 is the width of "подключение"; a longer `working` word pushes the time to the right.
    return line + "  " + padded(state_word(status.state, working), 11) + "  " + elapsed_text(status.seconds);
}

std::string device_state_line(const DeviceStatus& status, const std::string& working) {
    std::string line = deviceName(status.device) + ": " + state_word(status.state, working);
    if (status.state == DeviceState::Succeeded || status.state == DeviceState::Failed) {
        const std::vector<std::string> outcome = device_outcome(status);
        std::string joined;
        for (const std::string& part : outcome) joined += (joined.empty() ? "" : " ") + part;
        // Without messages device_outcome falls back to the state word, which is already on the
        // line.
        if (joined != state_word(status.state, working)) line += ": " + joined;
    }
    return line + "\n";
}

std::string redraw_text(const std::vector<std::string>& lines, size_t drawn) {
    std::string text;
    // Left out for zero, since terminals commonly take a count of 0 as 1 and would climb onto the
    // line above.
    if (drawn > 0) text += "\x1b[" + std::to_string(drawn) + "A";
    // Each line ends in a newline, leaving the cursor below the block, so `drawn` must be the
    // number of lines written last time. A line that wraps takes more rows than it counts for.
    // "\x1b[K" wipes what is left of a longer old line.
    for (const std::string& line : lines) text += "\r" + line + "\x1b[K\n";
    return text;
}

// Never returns an empty list, which summary_table relies on when it calls front().
std::vector<std::string> device_outcome(const DeviceStatus& status) {
    std::vector<std::string> lines;
    for (const std::string& message : status.messages)
        if (!message.empty()) lines.push_back(message);
    if (lines.empty()) lines.push_back(state_word(status.state, ""));
    return lines;
}

std::string summary_table(const std::vector<DeviceStatus>& devices) {
    const std::string port_title = "Порт", serial_title = "Серийный номер", outcome_title = "Итог",
                      time_title = "Время";
    size_t port_width = text_width(port_title), serial_width = text_width(serial_title),
           time_width = text_width(time_title);
    for (const DeviceStatus& status : devices) {
        port_width = std::max(port_width, text_width(status.device.port));
        serial_width = std::max(serial_width, text_width(serialText(status.device)));
        time_width = std::max(time_width, text_width(elapsed_text(status.seconds)));
    }
    // The outcome last: its lines can be long, and the ones after the first
    // go under it.
    const auto row = [&](const std::string& port, const std::string& serial, const std::string& time,
                         const std::string& outcome) {
        return padded(port, port_width) + "  " + padded(serial, serial_width) + "  " + padded(time, time_width) + "  " +
               outcome + "\n";
    };
    std::string table = row(port_title, serial_title, time_title, outcome_title);
    for (const DeviceStatus& status : devices) {
        const std::vector<std::string> outcome = device_outcome(status);
        table += row(status.device.port, serialText(status.device), elapsed_text(status.seconds), outcome.front());
        for (size_t i = 1; i < outcome.size(); ++i) table += row("", "", "", outcome[i]);
    }
    return table;
}

std::string windows_command_line(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) {
        if (!line.empty()) line += ' ';
        // An empty argument must be quoted too, or it would vanish from the command line.
        if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
            line += argument;
            continue;
        }
        // Backslashes are literal unless a quote follows them: then each
        // counts double, and the quote is escaped by one more.
        line += '"';
        size_t backslashes = 0;
        for (char c : argument) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            // One backslash before a quote becomes three: two for itself and one for the quote.
            if (c == '"') line.append(backslashes * 2 + 1, '\\');
            else line.append(backslashes, '\\');
            backslashes = 0;
            line += c;
        }
        // Doubled because the closing quote follows: `a b\` becomes `"a b\\"`; a single backslash
        // would escape that quote.
        line.append(backslashes * 2, '\\');
        line += '"';
    }
    return line;
}
