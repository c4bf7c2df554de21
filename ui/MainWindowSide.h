// The main window's side of the shared flows (window/window_side.h):
// messages in modal boxes (ShowMessage), jobs on the command runner's worker
// with the window alive, and the port chosen in the port list.
#pragma once

#include "window/window_side.h"

class CommandRunner;
class QComboBox;

class MainWindowSide : public WindowSide {
public:
    MainWindowSide(CommandRunner& commands, const QComboBox& ports) : commands_(commands), ports_(ports) {}
    void show_message(const std::string& text) override;
    void show_failure(const std::string& text) override;
    void run_on_worker(const std::function<void()>& job) override;
    std::string selected_port() override;

private:
    CommandRunner& commands_;
    const QComboBox& ports_;
};
