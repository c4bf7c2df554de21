#include "ui/WindowFrontEnd.h"

#include "ui/CommandRunner.h"
#include "ui/StageLine.h"
#include "ui/platform/ShowMessage.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QThread>

#include <algorithm>

namespace {

// On the user-interface thread at once; from a worker, queued there in order.
template <class Change>
void onBar(QProgressBar* bar, Change change) {
    if (QThread::currentThread() == bar->thread())
        change(bar);
    else
        CommandRunner::PostToUiThread([bar, change] { change(bar); });
}

}  // namespace

void WindowProgress::showMaximum(int maximum) {
    onBar(bar_, [maximum](QProgressBar* bar) { bar->setMaximum(maximum); });
}

void WindowProgress::showPosition(int position) {
    onBar(bar_, [position](QProgressBar* bar) { bar->setValue(position); });
}

void WindowProgress::step() {
    onBar(bar_, [](QProgressBar* bar) { bar->setValue(std::min(bar->value() + 1, bar->maximum())); });
}

WindowFrontEnd::WindowFrontEnd(QProgressBar* bar, QLabel* stage, UpdateKind kind, uint32_t image_bytes)
    : progress_(bar),
      stage_(kind, image_bytes, &progress_,
             [stage](const std::string& text) {
                 if (QThread::currentThread() == stage->thread())
                     ShowStageLine(stage, text);
                 else  // queued on the label: dropped if the window has gone meanwhile
                     QMetaObject::invokeMethod(stage, [stage, text] { ShowStageLine(stage, text); }, Qt::QueuedConnection);
             }),
      label_(stage) {}

WindowFrontEnd::~WindowFrontEnd() {
    // The line describes a running update only, then the next one's way;
    // queued after the changes still pending, and on the label, so a window
    // closed meanwhile is safe.
    QLabel* label = label_;
    QMetaObject::invokeMethod(label, [label] { ShowStageLine(label); }, Qt::QueuedConnection);
}

void WindowFrontEnd::showMessage(const std::string& text) {
    const QString shown = QString::fromStdString(text);
    CommandRunner::RunOnUiThread([&shown] { ShowMessage(shown); });
}

void WindowFrontEnd::showFailure(const std::string& text) {
    const QString shown = QString::fromStdString(text);
    CommandRunner::RunOnUiThread([&shown] { ShowFailure(shown); });
}
