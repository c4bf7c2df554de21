/*
 * Converts text through parse_int32_text: TryStrToInt reports unusable text as nullopt, which
 * StrToInt turns into an EConvertError carrying the text from InvalidIntegerText.
 */
#include "ui/platform/StrToInt.h"

#include "texts/int32_text.h"
#include "ui/platform/Errors.h"

std::optional<int> TryStrToInt(const QString& text) {
    // Characters outside ASCII become bytes that are no digits.
    return parse_int32_text(text.toStdString());
}

int StrToInt(const QString& text) {
    if (std::optional<int> value = TryStrToInt(text))
        return *value;
    throw EConvertError(InvalidIntegerText(text));
}

QString InvalidIntegerText(const QString& text) {
    return QString::fromStdString(int32_text_error(text.toStdString()));
}
