// The main window's side of an update (UpdateFrontEnd): messages in modal
// boxes, progress on PB_Upload and the stage with the time left in the label
// beside "Погресс:" (update/update_stage.h). Usable from the user-interface thread and
// from a command's worker (CommandRunner): from the worker a message waits
// on the user-interface thread until the user has closed it, and progress is
// posted there in order.
#pragma once

#include "update/update_stage.h"
#include "window/bar_progress.h"
#include "loader/raw_update.h"

class QLabel;

class QProgressBar;

class WindowProgress : public BarProgress {
public:
    explicit WindowProgress(QProgressBar* bar) : bar_(bar) {}
    void step() override;

protected:
    void showMaximum(int maximum) override;
    void showPosition(int position) override;

private:
    QProgressBar* bar_;
};

class WindowFrontEnd : public UpdateFrontEnd {
public:
    // `image_bytes` of a raw image (0 for a package) lets the first estimate
    // come before the loader has said how many blocks there are.
    WindowFrontEnd(QProgressBar* bar, QLabel* stage, UpdateKind kind, uint32_t image_bytes = 0);
    ~WindowFrontEnd() override;
    void showMessage(const std::string& text) override;
    void showFailure(const std::string& text) override;
    LoaderProgress* progress() override { return &stage_; }

private:
    WindowProgress progress_;
    StageProgress stage_;
    QLabel* label_;
};
