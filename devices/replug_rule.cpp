/*
 * Decides whether a device that appears is to be updated, from flags kept per identity in
 * `devices_`. Each report of a device being there passes through arrived, which brings its entry
 * up to date; start and leave then change the flags. An unplugging during a run is only noted, and
 * ended settles it. Entries are never erased, just marked as not present.
 */
#include "devices/replug_rule.h"

#include "texts/int32_text.h"

std::string skipped_text(const ReplugVerdict& verdict) {
    if (verdict.kind == ReplugVerdict::Kind::Updating)
        return "Устройство с этим серийным номером сейчас обновляется (" + verdict.port +
               "): два устройства с одним номером обновляются по одному.";
    if (verdict.kind == ReplugVerdict::Kind::Updated)
        return "Устройство с этим серийным номером уже обновлялось в этом запуске (" + verdict.port +
               "): снова — только после того, как его отключат и подключат.";
    return "";
}

std::string ReplugRule::shown_serial(const std::string& serial) {
    const std::optional<int32_t> number = parse_int32_text(serial);
    return number ? std::to_string(*number) : "";
}

// The prefixes keep the two sorts of key apart in one map: port "5" and serial number 5 become
// "port 5" and "SN 5".
std::string ReplugRule::identity(const std::string& port, const std::string& serial) {
    const std::string number = shown_serial(serial);
    return number.empty() ? "port " + port : "SN " + number;
}

void ReplugRule::start(Device& device) {
    device.handled = device.running = true;
    device.unplugged = false;
    device.updated_on = device.port;
}

ReplugRule::Device& ReplugRule::arrived(const std::string& port, const std::string& serial, bool& again) {
    // Another device that was on this port is not there now, though its going was missed.
    const std::string key = identity(port, serial);
    for (auto& [other, device] : devices_)
        if (other != key && device.present && device.port == port) leave(device);
    Device& device = devices_[key];
    // Must be worked out before the next two lines overwrite the old presence and port.
    again = device.present && device.port == port;
    device.present = true;
    device.port = port;
    return device;
}

ReplugVerdict ReplugRule::appeared(const std::string& port, const std::string& serial) {
    bool again = false;
    Device& device = arrived(port, serial, again);
    if (again) return {ReplugVerdict::Kind::Known, ""};
    // `updated_on` is the port of the running update; `device.port` already holds the new one.
    if (device.running)
        return {device.unplugged ? ReplugVerdict::Kind::AfterRun : ReplugVerdict::Kind::Updating, device.updated_on};
    if (device.handled) return {ReplugVerdict::Kind::Updated, device.updated_on};
    start(device);
    return {ReplugVerdict::Kind::Start, ""};
}

void ReplugRule::present(const std::string& port, const std::string& serial) {
    bool again = false;
    arrived(port, serial, again);
}

void ReplugRule::started(const std::string& port, const std::string& serial) {
    bool again = false;
    start(arrived(port, serial, again));
}

void ReplugRule::leave(Device& device) {
    device.present = false;
    // `handled` stays set while the update runs, and ended clears it.
    if (device.running) device.unplugged = true;
    else device.handled = false;
}

void ReplugRule::gone(const std::string& port) {
    for (auto& [identity, device] : devices_)
        if (device.present && device.port == port) leave(device);
}

// Started on COM3, pulled out and back on COM5 during the run: this returns "COM5". The entry is
// then already marked as running again, so the caller has to start that update and report its end
// too.
std::optional<std::string> ReplugRule::ended(const std::string& port, const std::string& serial) {
    Device& device = devices_[identity(port, serial)];
    device.running = false;
    if (!device.unplugged) return std::nullopt;
    device.handled = false;
    if (!device.present) return std::nullopt;
    start(device);
    return device.port;
}
