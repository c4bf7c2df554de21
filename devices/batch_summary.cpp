#include "devices/batch_summary.h"

#include <algorithm>

#include "texts/duration_text.h"
#include "texts/text_columns.h"

std::string summary_table(const std::vector<DeviceStatus>& devices, size_t width) {
    const std::string port_title = "Порт", serial_title = "Серийный номер", outcome_title = "Итог",
                      time_title = "Время";
    size_t port_width = text_width(port_title), serial_width = text_width(serial_title),
           time_width = text_width(time_title);
    for (const DeviceStatus& status : devices) {
        port_width = std::max(port_width, text_width(status.device.port));
        serial_width = std::max(serial_width, text_width(device_serial_text(status.device)));
        time_width = std::max(time_width, text_width(elapsed_text(status.seconds)));
    }
    // The outcome last: its lines can be long, and the ones after the first
    // go under it.
    const auto row = [&](const std::string& port, const std::string& serial, const std::string& time,
                         const std::string& outcome) {
        return pad_to_width(port, port_width) + "  " + pad_to_width(serial, serial_width) + "  " +
               pad_to_width(time, time_width) + "  " + outcome + "\n";
    };
    // The last column is left empty: a terminal that reaches it may move to
    // the next line by itself. Too narrow a terminal still gets some words a line.
    const size_t outcome_column = port_width + serial_width + time_width + 6;
    const size_t outcome_width = width == 0 ? 0 : std::max<size_t>(width > outcome_column + 1 ? width - outcome_column - 1 : 0, 20);
    std::string table = row(port_title, serial_title, time_title, outcome_title);
    for (const DeviceStatus& status : devices) {
        std::vector<std::string> outcome;
        for (const std::string& line : device_outcome(status)) {
            if (outcome_width == 0) {
                outcome.push_back(line);
                continue;
            }
            const std::vector<std::string> cut = wrap_words(line, outcome_width);
            outcome.insert(outcome.end(), cut.begin(), cut.end());
        }
        table += row(status.device.port, device_serial_text(status.device), elapsed_text(status.seconds),
                     outcome.front());
        for (size_t i = 1; i < outcome.size(); ++i) table += row("", "", "", outcome[i]);
    }
    return table;
}
