// What every window does for the flows it shares with the other window: the
// few services a flow needs from a toolkit, and nothing drawn. Each front end
// implements it once (the Qt window in ui/, the Win32 one in win/); the flows
// of this folder are written against it and hold the rules.
//
// Texts are UTF-8. Every call comes from the user-interface thread, except
// what run_on_worker runs. Errors a front end throws (a port its component
// cannot open) pass through the flows unchanged, for the front end's own
// error handler to show.
#pragma once

#include <functional>
#include <string>

class WindowSide {
public:
    virtual ~WindowSide() = default;

    // Shows `text` in a modal message box and returns once the user closed it.
    virtual void show_message(const std::string& text) = 0;
    // The same for a text that reports a failure: the box has the error icon.
    virtual void show_failure(const std::string& text) = 0;

    // Runs `job` on a worker thread and returns when it has ended; the
    // window's event loop keeps running meanwhile (Qt: a nested QEventLoop;
    // Win32: a nested message loop), so the window repaints and refuses
    // other commands. What `job` throws is thrown again here.
    virtual void run_on_worker(const std::function<void()>& job) = 0;

    // The port the user chose in the port list, as link/ and loader/ open
    // it (PortNameFromEntry of the list's text: "ttyACM0", "COM7", a path).
    virtual std::string selected_port() = 0;
};
