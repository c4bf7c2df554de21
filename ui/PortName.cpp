/*
 * Cuts the port's name out of the list's text and narrows it to a byte count bounded by its UTF-16
 * length.
 */
#include "ui/PortName.h"

#include "ports/port_name.h"

QString PortNameFromText(const QString& text) {
    return QString::fromStdString(PortNameFromEntry(text.toStdString()));
}

std::string NarrowPortName(const QString& name) {
    const size_t limit = static_cast<size_t>(name.size());
    std::string narrow;
    for (qsizetype i = 0; i < name.size();) {
        // Whole code points only: a surrogate pair is one character.
        const qsizetype width = name[i].isHighSurrogate() && i + 1 < name.size() ? 2 : 1;
        const QByteArray piece = name.mid(i, width).toLocal8Bit();
        // With a UTF-8 locale, two Cyrillic letters give a limit of 2: the first takes 2 bytes,
        // the second would make 4, so only the first stays.
        if (narrow.size() + static_cast<size_t>(piece.size()) > limit)
            break;
        narrow.append(piece.constData(), static_cast<size_t>(piece.size()));
        i += width;
    }
    return narrow;
}
