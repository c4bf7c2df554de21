/*
 * Keeps the records that carry the device's USB identity and turns each into a list entry,
 * stopping at the first serial number that does not parse.
 */
#include "ports/port_list.h"

#include "texts/int32_text.h"

bool IsPelorusPort(const PortRecord& port) {
    return port.hasVendorId && port.vendorId == kPelorusVendorId && port.hasProductId &&
           port.productId == kPelorusProductId;
}

std::string PortListItem(const std::string& portName, int serialNumber) {
    return portName + " (SN: " + std::to_string(serialNumber) + ")";
}

PortListResult BuildPortList(const std::vector<PortRecord>& ports) {
    PortListResult result;
    for (const PortRecord& port : ports) {
        // Other devices are passed over before their serial number is parsed, so a text such as
        // "AB12" there cannot fail the list.
        if (!IsPelorusPort(port)) continue;
        std::optional<int32_t> serial = parse_int32_text(port.serialNumber);
        if (!serial) {
            result.failed = true;
            result.error = int32_text_error(port.serialNumber);
            break;
        }
        result.items.push_back(PortListItem(port.portName, *serial));
    }
    return result;
}
