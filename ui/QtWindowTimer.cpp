/*
 * Holds one pending callback beside a single-shot QTimer.
 */
#include "ui/QtWindowTimer.h"

#include "ui/platform/Guarded.h"

QtWindowTimer::QtWindowTimer() {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        // Taken out first: the callback may start the timer anew.
        std::function<void()> fire = std::move(fire_);
        // A moved-from std::function has no specified content, so it is emptied explicitly.
        fire_ = nullptr;
        if (fire)
            Guarded(fire);
    });
}

void QtWindowTimer::start(std::chrono::milliseconds delay, std::function<void()> fire) {
    // Starting again replaces the pending callback and restarts the delay, so the earlier one
    // never runs.
    fire_ = std::move(fire);
    timer_.start(delay);
}

void QtWindowTimer::stop() {
    timer_.stop();
    fire_ = nullptr;
}
