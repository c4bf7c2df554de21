#include "ui/platform/FormFont.h"

#include <QFontDatabase>
#include <QGuiApplication>

QFont FormFont() {
    QFont font;
    if (QFontDatabase::families().contains(QStringLiteral("Tahoma"))) {
        font = QFont(QStringLiteral("Tahoma"));
    } else {
        // The usual desktop sans fonts run wider than Tahoma; narrowed a
        // little, the captions and port entries fit the pixel layout.
        font = QGuiApplication::font();
        font.setStretch(QFont::SemiCondensed);
    }
    font.setPixelSize(11);
    return font;
}
