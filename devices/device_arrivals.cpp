/*
 * Remembers the Pelorus ports last seen and reports how they differ from a new listing. Both
 * relisted and removed update the same list, so a port already reported gone by removed is not
 * reported gone again by the next listing.
 */
#include "devices/device_arrivals.h"

#include <algorithm>

DeviceArrival PortPresence::arrival(DeviceArrival::Kind kind, const std::string& port, const std::string& serial) const {
    return {kind, port, serial, device_folder_.empty() ? port : device_folder_ + "/" + port};
}

std::vector<DeviceArrival> PortPresence::relisted(const std::vector<PortRecord>& ports) {
    std::vector<std::pair<std::string, std::string>> now;
    for (const PortRecord& port : ports)
        if (IsPelorusPort(port)) now.emplace_back(port.portName, port.serialNumber);
    std::vector<DeviceArrival> changes;
    for (const auto& [port, serial] : present_)
        if (std::find(now.begin(), now.end(), std::pair(port, serial)) == now.end())
            changes.push_back(arrival(DeviceArrival::Kind::Gone, port, serial));
    for (const auto& [port, serial] : now)
        if (std::find(present_.begin(), present_.end(), std::pair(port, serial)) == present_.end())
            changes.push_back(arrival(DeviceArrival::Kind::Appeared, port, serial));
    // Replaced only after both comparisons, since each needs the old list beside the new one.
    present_ = std::move(now);
    return changes;
}

std::optional<DeviceArrival> PortPresence::removed(const std::string& port) {
    const auto found =
        std::find_if(present_.begin(), present_.end(), [&](const auto& entry) { return entry.first == port; });
    if (found == present_.end()) return std::nullopt;
    // Built before the erase, which makes `found` invalid.
    const DeviceArrival gone = arrival(DeviceArrival::Kind::Gone, port, found->second);
    present_.erase(found);
    return gone;
}
