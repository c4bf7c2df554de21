// One command at a time for the main window, and the worker thread that runs
// a command's blocking loader calls while the window stays alive.
//
// The flash button, the terminal (F1) and the settings readout (F5) are
// commands; each claims the gate, and runs its blocking part with
// RunOnWorker, which returns when the job has ended and runs the window's
// message loop meanwhile (the thread sleeps in GetMessage between messages:
// nothing spins). Inside the job the window is reached through RunOnUiThread
// (waits: a message box the user must close) or PostToUiThread (does not
// wait: progress). Both travel as a posted message to the main window, so
// they are handled in the order they were posted, also inside a message
// box's own loop. What the job throws is thrown again by RunOnWorker.
//
// The runner and the gate are for the user-interface thread only (except
// the two static helpers, which exist for the job).
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>

#include "window/command_gate.h"
#include "window/command_logs_menu.h"

// The message that carries a function to the user-interface thread; the
// main window's procedure hands it to HandleRunMessage.
inline constexpr UINT kRunOnUiMessage = WM_APP + 1;

class CommandRunner {
public:
    // `ui_window` receives the posted functions; it lives as long as the runner.
    explicit CommandRunner(HWND ui_window);

    // One command at a time (window/command_gate.h): the shared flows
    // claim it themselves.
    CommandGate& Gate() { return gate_; }
    bool Busy() const { return gate_.busy(); }
    // The log file of the command running now, "" between commands.
    std::string LogPath() const { return logs_.current_path(); }

    // Runs job on a worker thread and returns when it has ended. Needs the
    // gate claimed.
    void RunOnWorker(const std::function<void()>& job);

    static void RunOnUiThread(const std::function<void()>& fn);
    static void PostToUiThread(std::function<void()> fn);
    // Runs a function that came with kRunOnUiMessage.
    static void HandleRunMessage(LPARAM lparam);

private:
    CommandGate gate_;
    // Each command's log is a file of its own, kept while it holds the gate.
    CommandLogKeeper logs_{gate_};
    // Cleared on the user-interface thread by the job's last posted message
    // (by the worker itself only when that could not be posted).
    std::atomic<bool> job_running_{false};
};
