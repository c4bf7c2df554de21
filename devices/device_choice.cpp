/*
 * Works out how the ports of a batch are shown, compared and handed to a device's process. Names
 * are compared through port_key, which repeated_port applies to both sides, so two spellings of
 * one port count as equal. No state is kept between calls.
 */
#include "devices/device_choice.h"

#include <cctype>

#include "devices/device_report_lines.h"
#include "ports/port_name.h"

std::string device_serial_text(const BatchDevice& device) { return device.serial.empty() ? "—" : device.serial; }

std::string device_display_name(const BatchDevice& device) {
    return device.port + " (SN " + device_serial_text(device) + ")";
}

BatchDevice device_from_port_list_item(const std::string& item) {
    const std::string serial = SerialFromEntry(item);
    if (serial.empty()) return {item, ""};
    // The cut is at the last marker: in "ttyACM0 (SN: 1024)" it falls at 7, which leaves
    // "ttyACM0".
    return {item.substr(0, item.rfind(" (SN: ")), serial};
}

std::string port_key(const std::string& port, bool windows) {
    if (!windows) return port.starts_with('/') ? port : "/dev/" + port;
    std::string key = port.rfind("\\\\.\\", 0) == 0 ? port.substr(4) : port;
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

std::optional<std::string> repeated_port(const std::vector<std::string>& ports, bool windows) {
    // Each port is compared with those before it, so the later spelling is returned as it was
    // given, not as its key.
    for (size_t i = 0; i < ports.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (port_key(ports[i], windows) == port_key(ports[j], windows)) return ports[i];
    return std::nullopt;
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
