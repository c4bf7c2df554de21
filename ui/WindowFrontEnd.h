// The main window's side of an update (UpdateFrontEnd): messages in modal
// boxes, progress on PB_Upload and the stage with the time left in the label
// beside "Погресс:" (flow/update_stage.h). Usable from the user-interface thread and
// from a command's worker (CommandRunner): from the worker a message waits
// on the user-interface thread until the user has closed it, and progress is
// posted there in order.
#pragma once

#include "flow/update_stage.h"
#include "loader/raw_update.h"

class QLabel;

class QProgressBar;

class WindowProgress : public LoaderProgress {
public:
    explicit WindowProgress(QProgressBar* bar) : bar_(bar) {}
    void setMaximum(int maximum) override;
    void setPosition(int position) override;
    void step() override;
    // Nothing to do: the user-interface thread runs its own event loop.
    void pump() override {}

private:
    QProgressBar* bar_;
    bool single_step_ = false;
};

class WindowFrontEnd : public UpdateFrontEnd {
public:
    // `image_bytes` of a raw image (0 for a package) lets the first estimate
    // come before the loader has said how many blocks there are.
    WindowFrontEnd(QProgressBar* bar, QLabel* stage, UpdateKind kind, uint32_t image_bytes = 0);
    ~WindowFrontEnd() override;
    void showMessage(const std::string& text) override;
    LoaderProgress* progress() override { return &stage_; }

private:
    WindowProgress progress_;
    StageProgress stage_;
    QLabel* label_;
};
