// The main window's side of the shared flows (window/window_side.h):
// messages in modal boxes, jobs on the command runner's worker with the
// window alive, and the port chosen in the port list.
#pragma once

#include "window/window_side.h"

class TForm2;

class MainWindowSide : public WindowSide {
public:
    explicit MainWindowSide(TForm2& form) : form_(form) {}
    void show_message(const std::string& text) override;
    void show_failure(const std::string& text) override;
    void run_on_worker(const std::function<void()>& job) override;
    std::string selected_port() override;

private:
    TForm2& form_;
};
