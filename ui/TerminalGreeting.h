// Plays the greeting of the diagnostic terminal (flow/terminal_greeting.h:
// "WRUN", then "TST\r\n" twice, one second apart) on the main window's
// serial component, one step per timer tick, so the window stays alive and
// the device's answers appear while it plays.
//
// Start() while a greeting plays drops the rest of it and starts over, so
// two greetings never interleave on the line. Owned by the terminal window;
// user-interface thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstddef>

class TVaComm;

class TerminalGreeting : public QObject {
    Q_OBJECT
public:
    explicit TerminalGreeting(QObject* parent = nullptr);

    void Start(TVaComm* comm);
    void Stop();
    bool Running() const { return timer_.isActive(); }

signals:
    // The last step has been written.
    void Finished();

private:
    void scheduleNext();
    void writeStep();

    QTimer timer_;
    QPointer<TVaComm> comm_;
    std::size_t next_ = 0;
};
