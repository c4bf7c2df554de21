// Error classes of the window layer. Handlers throw them; the application
// object (TApplication::notify) catches whatever a handler throws and shows
// its text in the standard error box, so nothing crosses Qt's event loop.
// The text is kept as UTF-8 in what().
#pragma once

#include <QString>
#include <stdexcept>

// Base of the errors raised by our own components.
class EPelorusError : public std::runtime_error {
public:
    explicit EPelorusError(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString Message() const { return QString::fromUtf8(what()); }
};

// The serial component could not do what was asked (open, change settings).
class EComError : public EPelorusError {
public:
    using EPelorusError::EPelorusError;
};

// A text that should be an integer is not one.
class EConvertError : public EPelorusError {
public:
    using EPelorusError::EPelorusError;
};
