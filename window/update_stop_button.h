// "Стоп" to the right of the flash button, the same in both windows: shown
// while an update of the flash button runs (a .bin or a .rom), hidden
// otherwise. Pressing it, or Esc, asks the update to stop at its next safe
// point (loader/stop_request.h); the button then stays, disabled, saying
// "Останавливается…", for the module finishes the block it writes. The
// update ends with its own message, an ordinary one (a stop is no failure),
// that says what each copy holds.
//
// The window draws the button as `show` says; every call comes from the
// user-interface thread. The flow (flash_button.cpp) tells when an update
// starts and ends, and installs the request for its run.
#pragma once

#include <functional>
#include <string>

#include "loader/stop_request.h"

inline constexpr const char* kStopButtonCaption = "Стоп";
inline constexpr const char* kStoppingCaption = "Останавливается…";

struct StopButtonLook {
    bool visible = false;
    bool enabled = false;
    std::string caption = kStopButtonCaption;
};

class UpdateStopButton {
public:
    using Show = std::function<void(const StopButtonLook&)>;
    explicit UpdateStopButton(Show show);

    // An update starts: the button shows and a fresh request is installed.
    void update_started();
    // It has ended: the button goes.
    void update_ended();
    // "Стоп" clicked or Esc pressed: true when that asked a running update
    // to stop (not before it runs, nor a second time).
    bool press();

    bool running() const { return running_; }
    bool asked() const { return request_.requested(); }
    StopRequest& request() { return request_; }
    StopButtonLook look() const;

private:
    Show show_;
    StopRequest request_;
    bool running_ = false;
};

// For the flow: the button shown and the request installed for an update's
// run, both undone at its end, however it ends. Nothing without a button.
class StopButtonWhileRunning {
public:
    explicit StopButtonWhileRunning(UpdateStopButton* button);
    ~StopButtonWhileRunning();
    StopButtonWhileRunning(const StopButtonWhileRunning&) = delete;
    StopButtonWhileRunning& operator=(const StopButtonWhileRunning&) = delete;

private:
    UpdateStopButton* button_;
    StopRequest* previous_ = nullptr;
};
