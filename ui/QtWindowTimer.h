// The shared flows' timer (window/window_timer.h) over a QTimer: single
// shot, precise (a coarse timer may drift by 5 %; the spacing of the
// terminal's greeting on the line should not), the callback guarded so that
// its error is shown and never unwinds through Qt.
#pragma once

#include "window/window_timer.h"

#include <QTimer>

class QtWindowTimer : public WindowTimer {
public:
    QtWindowTimer();
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override;
    void stop() override;
    bool active() const override { return timer_.isActive(); }

private:
    QTimer timer_;
    std::function<void()> fire_;
};
