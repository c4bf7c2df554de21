/*
 * Builds a log name for each update by putting the cleaned port name, and from a port's second
 * update on its turn number, into the name of the log.
 */
#include "devices/device_log_names.h"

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
    // A dot in a folder's name or at the start of the file's name opens no extension:
    // "logs.d/flash" becomes "logs.d/flash-COM7".
    const bool has_extension = dot != std::string::npos && dot > name_start;
    if (!has_extension) return log + "-" + name;
    return log.substr(0, dot) + "-" + name + log.substr(dot);
}

std::string DeviceLogNames::next(const std::string& log, const std::string& port) {
    // A new key starts at 0, so the first update gets 1.
    const int turn = ++turns_[{log, port}];
    return device_log_name(log, turn == 1 ? port : port + "-" + std::to_string(turn));
}
