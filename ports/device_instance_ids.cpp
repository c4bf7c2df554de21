/*
 * Turns the hardware ID, instance ID and port name of a device into a PortRecord. The hardware ID
 * is first compared with the Pelorus prefix; a match takes the IDs from the constants and the
 * serial text from the instance ID, while other devices get only the IDs that parse as USB ones.
 * Nothing is kept between calls.
 */
#include "ports/device_instance_ids.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

namespace {

constexpr std::string_view kSerialMarker = "0011\\";

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Exactly four digits are required, so the value fits 16 bits: "0011" runs 0, 0, 1, 17.
std::optional<uint16_t> HexField(std::string_view text) {
    if (text.size() != 4) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                                      ? c - '0'
                                                      : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    return static_cast<uint16_t>(value);
}

// "USB\VID_hhhh&PID_hhhh" at the start, in any case.
bool ReadUsbIds(std::string_view hardwareId, PortRecord& record) {
    // 21 is 8 + 4 + 5 + 4 characters; checking it first keeps every substr start in range.
    if (hardwareId.size() < 21 || !SameIgnoringCase(hardwareId.substr(0, 8), "USB\\VID_") ||
        !SameIgnoringCase(hardwareId.substr(12, 5), "&PID_"))
        return false;
    const auto vendor = HexField(hardwareId.substr(8, 4));
    const auto product = HexField(hardwareId.substr(17, 4));
    // Both fields must parse before the record is touched, so a failure leaves it unchanged.
    if (!vendor || !product) return false;
    record.hasVendorId = record.hasProductId = true;
    record.vendorId = *vendor;
    record.productId = *product;
    return true;
}

// "USB\VID_2184&PID_0011"
std::string PelorusHardwareIdPrefix() {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "USB\\VID_%04X&PID_%04X", unsigned{kPelorusVendorId},
                  unsigned{kPelorusProductId});
    return prefix;
}

}  // namespace

bool IsPelorusHardwareId(std::string_view hardwareId) {
    const std::string prefix = PelorusHardwareIdPrefix();
    // substr clamps to a shorter ID, which then fails on size; text after the prefix is ignored.
    return SameIgnoringCase(hardwareId.substr(0, prefix.size()), prefix);
}

std::string SerialTextOfInstanceId(std::string_view instanceId) {
    const size_t marker = instanceId.find(kSerialMarker);
    if (marker != std::string_view::npos) return std::string(instanceId.substr(marker + kSerialMarker.size()));
    // Without the marker the first four characters are dropped, as many as "USB\" has; the min
    // keeps substr from throwing on shorter text.
    return std::string(instanceId.substr(std::min<size_t>(4, instanceId.size())));
}

PortRecord PortRecordOfDevice(std::string_view hardwareId, std::string_view instanceId, std::string portName) {
    PortRecord record;
    record.portName = std::move(portName);
    if (IsPelorusHardwareId(hardwareId)) {
        record.hasVendorId = record.hasProductId = true;
        record.vendorId = kPelorusVendorId;
        record.productId = kPelorusProductId;
        record.serialNumber = SerialTextOfInstanceId(instanceId);
    } else {
        ReadUsbIds(hardwareId, record);
    }
    return record;
}
