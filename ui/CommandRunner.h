// The main window's one-command gate (window/command_gate.h) with its
// command log, and the worker thread that runs a command's blocking loader
// calls while the window stays alive.
//
// The flash button, the terminal (F1) and the settings readout (F5) are
// commands; the main window owns one runner, Form2->Commands, and while a
// command holds its gate Button1 is disabled and F1/F5 do nothing. The
// shared flows claim Gate() themselves; a handler of our own:
//
//     CommandRunner::Claim claim = Form2->Commands->TryClaim();
//     if (!claim) return;                      // another command runs
//     ...steps on the user-interface thread...
//     Form2->Commands->RunOnWorker([&] {       // returns when the job is done;
//         ...blocking loader calls...          // the window repaints meanwhile
//     });
//     ...more steps on the user-interface thread...
//     // the claim ends with `claim` (or claim.release() earlier)
//
// Inside the job, reach the window through RunOnUiThread (waits: a message
// box the user must close, a value to read) or PostToUiThread (does not
// wait: progress). What the job throws is thrown again by RunOnWorker on the
// user-interface thread, where the handler's guard shows it. The loader's
// module state is touched by the worker alone while a job runs.
//
// Busy() says whether a command holds the gate; BusyChanged tells when
// that changes. Use the runner on the user-interface thread only (except the
// two static helpers, which exist for the job).
#pragma once

#include "window/command_gate.h"

#include <QObject>

#include <functional>
#include <memory>

class CommandLogKeeper;

class CommandRunner : public QObject {
    Q_OBJECT
public:
    explicit CommandRunner(QObject* parent = nullptr);
    // Waits for a job still running (handling the window's events meanwhile).
    ~CommandRunner() override;

    using Claim = CommandGate::Claim;

    CommandGate& Gate() { return gate_; }
    // The gate for a new command; an empty claim while another holds it.
    Claim TryClaim() { return gate_.try_claim(); }
    bool Busy() const { return gate_.busy(); }
    // The log file of the command running now, "" between commands.
    std::string LogPath() const;

    // Runs job on a worker thread and returns when it has ended, running the
    // window's event loop meanwhile. Needs a claim held by the caller.
    void RunOnWorker(const std::function<void()>& job);

    // From the worker: runs fn on the user-interface thread and waits for it;
    // what fn throws is thrown here. Called on that thread, runs fn at once.
    static void RunOnUiThread(const std::function<void()>& fn);
    // From any thread: fn runs later on the user-interface thread, in the
    // order posted; an error it throws is shown in the standard error box.
    static void PostToUiThread(std::function<void()> fn);

signals:
    void BusyChanged(bool busy);

private:
    CommandGate gate_;
    // Each command's log is a file of its own, kept while it holds the gate.
    std::unique_ptr<CommandLogKeeper> logs_;
    bool job_running_ = false;
};
