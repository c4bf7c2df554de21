// The strict text-to-integer conversion of the windows: an optional sign
// followed by one or more decimal digits, nothing else, within the signed
// 32-bit range ("00042" is 42, "+7" is 7; " 1", "1.0", "0x10", "" are not
// integers). Used for USB serial numbers in the port list and for the
// integer test of the settings window.
#pragma once

#include <QString>
#include <optional>

std::optional<int> TryStrToInt(const QString& text);

// The value, or throws EConvertError with InvalidIntegerText(text).
int StrToInt(const QString& text);

// "'<text>' is not a valid integer value"
QString InvalidIntegerText(const QString& text);
