#include "ui/platform/StrToInt.h"

#include "ui/platform/Errors.h"

#include <cstdint>

std::optional<int> TryStrToInt(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // The magnitude may reach 2^31 for a negative number; stop as soon as it
    // leaves the range so that long digit strings cannot overflow.
    const int64_t limit = negative ? INT64_C(2147483648) : INT64_C(2147483647);
    int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        magnitude = magnitude * 10 + (c - u'0');
        if (magnitude > limit)
            return std::nullopt;
    }
    return static_cast<int>(negative ? -magnitude : magnitude);
}

int StrToInt(const QString& text) {
    if (std::optional<int> value = TryStrToInt(text))
        return *value;
    throw EConvertError(InvalidIntegerText(text));
}

QString InvalidIntegerText(const QString& text) {
    return QStringLiteral("'%1' is not a valid integer value").arg(text);
}
