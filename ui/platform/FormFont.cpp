#include "ui/platform/FormFont.h"

#include <QFontDatabase>
#include <QGuiApplication>

QFont FormFont() {
    QFont font = QFontDatabase::families().contains(QStringLiteral("Tahoma"))
                     ? QFont(QStringLiteral("Tahoma"))
                     : QGuiApplication::font();
    font.setPixelSize(11);
    return font;
}
