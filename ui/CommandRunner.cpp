#include "ui/CommandRunner.h"

#include "window/command_logs_menu.h"
#include "ui/platform/Guarded.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <exception>
#include <stdexcept>
#include <thread>

CommandRunner::CommandRunner(QObject* parent) : QObject(parent) {
    logs_ = std::make_unique<CommandLogKeeper>(gate_);
    gate_.on_busy_changed([this](bool busy) { emit BusyChanged(busy); });
}

CommandRunner::~CommandRunner() {
    // Only reached while a job runs if the window is destroyed from inside
    // the job's wait; the job may be waiting for this thread, so serve it.
    while (job_running_)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

std::string CommandRunner::LogPath() const { return logs_->current_path(); }

void CommandRunner::RunOnWorker(const std::function<void()>& job) {
    if (!gate_.busy())
        throw std::logic_error("CommandRunner::RunOnWorker without a claim");
    if (job_running_)
        throw std::logic_error("CommandRunner::RunOnWorker while a job runs");

    QEventLoop loop;
    std::exception_ptr error;
    job_running_ = true;
    std::thread worker([&] {
        try {
            job();
        } catch (...) {
            error = std::current_exception();
        }
        // Queued behind everything the job posted, so its progress is shown
        // before the caller goes on.
        QMetaObject::invokeMethod(
            this, [this, &loop] {
                job_running_ = false;
                loop.quit();
            },
            Qt::QueuedConnection);
    });
    loop.exec();
    // A nested loop (a message box) may have taken the quit meant for ours.
    while (job_running_)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    worker.join();
    if (error)
        std::rethrow_exception(error);
}

void CommandRunner::RunOnUiThread(const std::function<void()>& fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        app, [&] {
            try {
                fn();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error)
        std::rethrow_exception(error);
}

void CommandRunner::PostToUiThread(std::function<void()> fn) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [fn = std::move(fn)] { Guarded(fn); }, Qt::QueuedConnection);
}
