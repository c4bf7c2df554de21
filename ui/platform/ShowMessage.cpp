/*
 * Each call logs its text first, so the record exists even when a handler or the box takes over
 * afterwards. The text then goes to the installed handler or, when that is empty, to showBox.
 * ShowMessage and ShowFailure share one handler, while ShowException has its own. MessageRecorder
 * swaps all three stored functions on construction and puts the previous ones back on destruction.
 */
#include "ui/platform/ShowMessage.h"

#include "link/log_record.h"

#include <QApplication>
#include <QMessageBox>

#include <utility>

namespace {

MessageHandler& messageHandler() {
    // Built on first use, so a handler can be installed even during static initialisation
    // elsewhere.
    static MessageHandler handler;
    return handler;
}

MessageHandler& exceptionHandler() {
    static MessageHandler handler;
    return handler;
}

// Sees each failure as well; the message handler still shows it.
MessageHandler& failureObserver() {
    static MessageHandler observer;
    return observer;
}

void showBox(QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, QCoreApplication::applicationName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    // The text may hold a file or port name, a stored setting or the device's
    // words: shown as it stands, never read as markup.
    box.setTextFormat(Qt::PlainText);
    // Runs a nested event loop: timers and other events are still delivered before this returns.
    box.exec();
}

}  // namespace

void ShowMessage(const QString& text) {
    log_record_message(text.toStdString());
    if (messageHandler())
        messageHandler()(text);
    else
        showBox(QMessageBox::NoIcon, text);
}

void ShowFailure(const QString& text) {
    log_record_message(text.toStdString());
    if (failureObserver())
        failureObserver()(text);
    if (messageHandler())
        messageHandler()(text);
    else
        showBox(QMessageBox::Critical, text);
}

void ShowException(const QString& text) {
    log_record_message(text.toStdString());
    if (exceptionHandler())
        exceptionHandler()(text);
    else
        showBox(QMessageBox::Critical, text);
}

MessageHandler SetShowMessageHandler(MessageHandler handler) {
    return std::exchange(messageHandler(), std::move(handler));
}

MessageHandler SetShowExceptionHandler(MessageHandler handler) {
    return std::exchange(exceptionHandler(), std::move(handler));
}

MessageRecorder::MessageRecorder() {
    // The lambdas hold this, so nested recorders must be destroyed in reverse order of creation;
    // otherwise a restored handler would point to a dead recorder.
    previous_message_ = SetShowMessageHandler([this](const QString& text) { messages.append(text); });
    previous_exception_ = SetShowExceptionHandler([this](const QString& text) { errors.append(text); });
    previous_failure_ = std::exchange(failureObserver(), [this](const QString& text) { failures.append(text); });
}

MessageRecorder::~MessageRecorder() {
    SetShowMessageHandler(std::move(previous_message_));
    SetShowExceptionHandler(std::move(previous_exception_));
    failureObserver() = std::move(previous_failure_);
}
