// User-facing message boxes of the windows: ShowMessage (a modal box with an
// OK button), ShowFailure (the same with the error icon) and ShowException (the application's standard error box, used
// by TApplication for errors that a handler throws). Both show their text
// as plain text: what comes from the device, a file or the user is never
// taken for markup.
//
// Both go through replaceable handlers so that tests run every flow
// unattended: a MessageRecorder, while it lives, receives every text instead
// of a box being shown, and restores the previous handlers when destroyed.
// Called on the user-interface thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

void ShowMessage(const QString& text);
// A command's message that reports a failure: the same box with the error
// icon. A handler of ShowMessage gets it as any message.
void ShowFailure(const QString& text);
void ShowException(const QString& text);

using MessageHandler = std::function<void(const QString&)>;

// Installs the handlers; returns the previous ones. An empty handler restores
// the real message box.
MessageHandler SetShowMessageHandler(MessageHandler handler);
MessageHandler SetShowExceptionHandler(MessageHandler handler);

class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    QStringList messages;  // texts given to ShowMessage and ShowFailure, in order
    QStringList failures;  // those given to ShowFailure
    QStringList errors;    // texts given to ShowException, in order

private:
    MessageHandler previous_message_;
    MessageHandler previous_failure_;
    MessageHandler previous_exception_;
};
