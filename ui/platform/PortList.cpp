/*
 * Picks the ports with the wanted USB identity, in input order, and stops at the first of them
 * whose serial number does not parse.
 */
#include "ui/platform/PortList.h"

#include "ui/platform/StrToInt.h"

#include <optional>

QString PortListItem(const QString& portName, int serialNumber) {
    return portName + QStringLiteral(" (SN: ") + QString::number(serialNumber) + QStringLiteral(")");
}

PortListResult BuildPortList(const std::vector<PortRecord>& ports) {
    PortListResult result;
    for (const PortRecord& port : ports) {
        const bool matches = port.hasVendorId && port.vendorId == kPelorusVendorId &&
                             port.hasProductId && port.productId == kPelorusProductId;
        // Skipped before its serial number is parsed, so another maker's port without a number
        // cannot set failed.
        if (!matches)
            continue;
        std::optional<int> serial = TryStrToInt(port.serialNumber);
        if (!serial) {
            result.failed = true;
            result.error = InvalidIntegerText(port.serialNumber);
            break;
        }
        result.items.append(PortListItem(port.portName, *serial));
    }
    return result;
}
