/*
 * Keeps one entry per device identity for as long as the rule lives and decides from its flags
 * when an update may start. Arrivals and departures track where the device is; ended closes a run
 * and must get the port and serial that appeared got, or it could look up another entry.
 */
#include "flow/replug_rule.h"

#include "flow/int32_text.h"

std::string ReplugRule::shown_serial(const std::string& serial) {
    const std::optional<int32_t> number = parse_int32_text(serial);
    return number ? std::to_string(*number) : "";
}

std::string ReplugRule::identity(const std::string& port, const std::string& serial) {
    const std::string number = shown_serial(serial);
    // The prefixes keep a port name from ever matching a serial number; "01024" and "1024" both
    // become "SN 1024".
    return number.empty() ? "port " + port : "SN " + number;
}

bool ReplugRule::start(Device& device) {
    device.handled = device.running = true;
    device.unplugged = false;
    return true;
}

bool ReplugRule::appeared(const std::string& port, const std::string& serial) {
    // Another device that was on this port is not there now, though its going was missed.
    const std::string key = identity(port, serial);
    for (auto& [other, device] : devices_)
        if (other != key && device.present && device.port == port) leave(device);
    Device& device = devices_[key];
    device.present = true;
    device.port = port;
    if (device.running || device.handled) return false;
    return start(device);
}

void ReplugRule::leave(Device& device) {
    device.present = false;
    // A device pulled out while its update runs stays handled, so its return starts no second
    // update beside the first; ended releases it.
    if (device.running) device.unplugged = true;
    else device.handled = false;
}

void ReplugRule::gone(const std::string& port) {
    for (auto& [identity, device] : devices_)
        if (device.present && device.port == port) leave(device);
}

std::optional<std::string> ReplugRule::ended(const std::string& port, const std::string& serial) {
    Device& device = devices_[identity(port, serial)];
    device.running = false;
    if (!device.unplugged) return std::nullopt;
    device.handled = false;
    // Not back yet: with handled cleared, its next arrival starts the update.
    if (!device.present) return std::nullopt;
    start(device);
    return device.port;
}
