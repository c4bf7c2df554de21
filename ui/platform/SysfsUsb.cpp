/*
 * Finds a tty's USB identity by resolving its sysfs device link and climbing parent directories
 * until one holds both idVendor and idProduct. The attribute helpers return nullopt for a file
 * that can't be opened, and the search takes that as a reason to go one level up.
 */
#include "ui/platform/SysfsUsb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

std::optional<QString> readAttribute(const QDir& dir, const char* name) {
    QFile file(dir.filePath(QString::fromLatin1(name)));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromLatin1(file.readAll()).trimmed();
}

std::optional<uint16_t> hexAttribute(const QDir& dir, const char* name) {
    const std::optional<QString> text = readAttribute(dir, name);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const uint value = text->toUInt(&ok, 16);
    // The ids are hexadecimal without a prefix: "2341" gives 0x2341, and "12345" is refused
    // because it exceeds 16 bits.
    if (!ok || value > 0xFFFF)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

}  // namespace

std::optional<UsbIdentity> UsbIdentityFromSysfs(const QString& sysfsRoot, const QString& portName) {
    if (portName.isEmpty() || portName.contains(u'/'))
        return std::nullopt;
    // Resolving the link matters because climbing must follow the real device tree; the result is
    // empty when the entry doesn't exist.
    const QString device =
        QFileInfo(sysfsRoot + QStringLiteral("/class/tty/") + portName + QStringLiteral("/device"))
            .canonicalFilePath();
    if (device.isEmpty())
        return std::nullopt;
    // The tty hangs off a USB interface; the device with the identity is
    // the interface's parent (a few levels at most for any USB serial driver).
    QDir dir(device);
    for (int level = 0; level < 4; ++level) {
        const std::optional<uint16_t> vendor = hexAttribute(dir, "idVendor");
        const std::optional<uint16_t> product = hexAttribute(dir, "idProduct");
        if (vendor && product)
            return UsbIdentity{*vendor, *product, readAttribute(dir, "serial").value_or(QString())};
        if (!dir.cdUp())
            break;
    }
    return std::nullopt;
}
