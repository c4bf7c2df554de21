// The main window's side of an update (UpdateFrontEnd): messages in modal
// boxes and progress on PB_Upload. Usable from the user-interface thread and
// from a command's worker (CommandRunner): from the worker a message waits
// on the user-interface thread until the user has closed it, and progress is
// posted there in order.
#pragma once

#include "loader/raw_update.h"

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
    explicit WindowFrontEnd(QProgressBar* bar) : progress_(bar) {}
    void showMessage(const std::string& text) override;
    LoaderProgress* progress() override { return &progress_; }

private:
    WindowProgress progress_;
};
