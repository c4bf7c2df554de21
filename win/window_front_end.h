// The main window's side of an update (UpdateFrontEnd): messages in modal
// boxes, progress on the bar PB_Upload and the stage with the time left in
// the label beside "Погресс:" (update/update_stage.h). Used from a command's
// worker (command_runner.h): a message waits on the user-interface thread
// until the user has closed it; progress and the stage line are posted there
// in order, so the worker never waits for the window to paint.
#pragma once

#include <windows.h>

#include "update/update_stage.h"
#include "window/bar_progress.h"
#include "loader/raw_update.h"

class WindowProgress : public BarProgress {
public:
    explicit WindowProgress(HWND bar) : bar_(bar) {}
    void step() override;

protected:
    void showMaximum(int maximum) override;
    void showPosition(int position) override;

private:
    HWND bar_;
};

class WindowFrontEnd : public UpdateFrontEnd {
public:
    // `image_bytes` of a raw image (0 for a package) lets the first estimate
    // come before the loader has said how many blocks there are.
    WindowFrontEnd(HWND bar, HWND stage, UpdateKind kind, uint32_t image_bytes = 0);
    ~WindowFrontEnd() override;
    void showMessage(const std::string& text) override;
    void showFailure(const std::string& text) override;
    LoaderProgress* progress() override { return &stage_; }

private:
    WindowProgress progress_;
    StageProgress stage_;
    HWND label_;
};
