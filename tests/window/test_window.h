// A small front end of the tests' own for the shared window flows: no
// toolkit, no display. It records what the user would be shown, answers the
// file dialog with a given path, runs worker jobs on a real thread, opens
// ports through link/ as the command line does, and lets a test act "while
// the job runs" on the user-interface thread, as a click delivered by the
// window's nested event loop would.
#pragma once

#include "window/flash_button.h"
#include "window/settings_readout_flow.h"
#include "window/terminal_command.h"
#include "window/update_stop_button.h"
#include "window/window_side.h"
#include "window/window_timer.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class TestWindow : public WindowSide {
public:
    void show_message(const std::string& text) override;
    void show_failure(const std::string& text) override;
    void run_on_worker(const std::function<void()>& job) override;
    std::string selected_port() override { return port; }

    // Messages from either thread (the update's own come from the worker).
    std::vector<std::string> messages() const;
    // Those of them shown as failures (with the error icon).
    std::vector<std::string> failures() const;
    void record(const std::string& text, bool failure = false);
    void clear_messages();

    std::string port;
    // Runs on this thread while a worker job runs.
    std::function<void()> during_job;
    // Runs when a message is shown, on the thread that shows it, while the
    // "box" is open (what the update does after waits for it).
    std::function<void(const std::string& text)> on_message;
    int jobs = 0;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
    std::vector<std::string> failures_;
};

// The flash button's side: the native port of link/ for the check and the
// packaged upload (run on the worker, as a window without a serial
// component does), a bar that follows the loader's progress.
class TestFlashButton : public FlashButtonSide {
public:
    explicit TestFlashButton(TestWindow& window) : window_(window) {}
    void check_port(const std::string& port) override;
    std::optional<ChosenFile> choose_file(const FileFilter& filter) override;
    bool fast_update_chosen() override { return fast; }
    bool module_check_chosen() override { return check; }
    void reset_progress() override { bar = 0; }
    std::unique_ptr<UpdateFrontEnd> update_front_end(UpdateKind kind, uint32_t image_bytes) override;
    std::unique_ptr<PackagedLink> packaged_link(const std::string& port) override;
    bool packaged_link_on_worker() const override { return true; }
    UpdateStopButton* stop_button() override { return stop; }

    std::optional<std::string> answer;  // the dialog's answer; nothing: cancelled
    // A serial component that throws what a lost port makes it throw, at
    // its first exchange, as the window's own component may.
    std::optional<std::string> link_throws;
    bool fast = false;
    bool check = false;
    std::atomic<int> bar{0};
    int dialogs = 0;
    std::string filter_seen;
    std::vector<UpdateKind> kinds;
    std::vector<int> bar_at_message;  // the bar when each message came
    UpdateStopButton* stop = nullptr;  // "Стоп", when the test gives one

private:
    TestWindow& window_;
};

// A timer the test fires by hand: the delay asked for is kept.
class ManualTimer : public WindowTimer {
public:
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override;
    void stop() override { fire_ = nullptr; }
    bool active() const override { return static_cast<bool>(fire_); }
    // Runs the pending callback; false when none is pending.
    bool fire();

    std::vector<std::chrono::milliseconds> delays;

private:
    std::function<void()> fire_;
};

// The terminal's side over a descriptor of its own, locked as link/ locks.
class TestTerminal : public TerminalSide {
public:
    ~TestTerminal() override;
    void reset_view(const std::string& capture_file) override;
    void open_port(const std::string& port) override;
    void show_terminal() override { shown = true; }
    void hide_terminal() override { shown = false; }
    PortWriter port_writer() override;
    std::string documents_folder() override { return documents; }
    void close();

    int fd = -1;
    bool shown = false;
    std::string capture_file;
    std::string documents;  // the user's documents as the window would name them
    int resets = 0;
};

// The settings window's side: the rows it would show, and whose terminal
// holds which port.
class TestSettings : public SettingsReadoutSide {
public:
    std::optional<std::string> terminal_holding(const std::string& port) override;
    void show_stage(const std::string& text) override;
    void show_settings(const std::vector<SettingsRow>& rows) override;

    std::string terminal_port;  // the port the terminal holds, "" for none
    std::vector<std::string> stages;  // each stage shown, in order
    std::optional<std::vector<SettingsRow>> shown;
};
