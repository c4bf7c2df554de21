#include "ui/TerminalGreeting.h"

#include "flow/terminal_greeting.h"
#include "ui/platform/Guarded.h"
#include "ui/platform/TVaComm.h"

TerminalGreeting::TerminalGreeting(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    // A coarse timer may drift by 5 %; the spacing on the line should not.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { Guarded([this] { writeStep(); }); });
}

void TerminalGreeting::Start(TVaComm* comm) {
    Stop();
    comm_ = comm;
    next_ = 0;
    scheduleNext();
}

void TerminalGreeting::Stop() {
    timer_.stop();
    comm_ = nullptr;
}

void TerminalGreeting::scheduleNext() {
    timer_.start(kTerminalGreeting[next_].delay);
}

void TerminalGreeting::writeStep() {
    const TerminalStep& step = kTerminalGreeting[next_];
    // Unanswered writes are not reported: a closed port takes nothing.
    if (comm_)
        comm_->WriteText(QByteArray(step.bytes.data(), static_cast<qsizetype>(step.bytes.size())));
    if (++next_ < kTerminalGreeting.size()) {
        scheduleNext();
        return;
    }
    comm_ = nullptr;
    emit Finished();
}
