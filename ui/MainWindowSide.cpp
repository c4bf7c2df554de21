/*
 * Carries the shared flows' requests to the window: texts become QStrings read as UTF-8, jobs go
 * to the command runner, and the port is taken from the list's current text when asked.
 */
#include "ui/MainWindowSide.h"

#include "ui/CommandRunner.h"
#include "ui/PortName.h"
#include "ui/platform/ShowMessage.h"

#include <QComboBox>

void MainWindowSide::show_message(const std::string& text) {
    ShowMessage(QString::fromStdString(text));
}

void MainWindowSide::show_failure(const std::string& text) {
    ShowFailure(QString::fromStdString(text));
}

void MainWindowSide::run_on_worker(const std::function<void()>& job) {
    commands_.RunOnWorker(job);
}

std::string MainWindowSide::selected_port() {
    return NarrowPortName(PortNameFromText(ports_.currentText()));
}
