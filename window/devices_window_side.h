// What the several-devices window (devices_window.h) and a toolkit's window
// give each other: the services the flow asks of the window it runs in, and
// one row as the window draws it. Each front end implements the side once
// (the Qt window in ui/, the Win32 one in win/; the station benchmark a
// window of its own without one drawn).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "window/chosen_file.h"
#include "window/file_filter.h"

class WindowTimer;

// One row as the window shows it.
struct DeviceRowText {
    std::string port;
    std::string serial;   // "—" when none is known
    int percent = 0;      // the bar
    std::string state;    // "ожидание", "подключение", "запись", "готово", "ошибка", "остановлено", "пропущено"
    std::string time;     // "1:05"; "" before its update
    std::string outcome;  // its messages on one line, whole; "" until it ends
    bool failed = false;
    bool stopped = false;  // it ended stopped as asked: no failure, but its words say what the copies hold
    bool stoppable = false;  // "Стоп" may be used: its update runs and was not stopped yet
};

// What a window gives the flow.
class DevicesWindowSide {
public:
    virtual ~DevicesWindowSide() = default;
    // The port list's entries now ("ttyACM0 (SN: 1024)"), as the main window builds them.
    virtual std::vector<std::string> port_list() = 0;
    virtual std::optional<ChosenFile> choose_file(const FileFilter& filter) = 0;
    // The main window's choices in the flash button's menu.
    virtual bool fast_update_chosen() = 0;
    virtual bool module_check_chosen() = 0;
    virtual void show_message(const std::string& text) = 0;
    // From any thread: `job` runs later on the user-interface thread, in the
    // order posted.
    virtual void post(std::function<void()> job) = 0;
    // Rows or controls changed: the window redraws them from the flow.
    virtual void changed() = 0;
    // A timer of the window's event loop: the running rows' times.
    virtual WindowTimer& timer() = 0;
    // The log file of the command that holds the gate now, "" when none:
    // each device's process keeps its log beside it, the port in its name.
    virtual std::string command_log_path() = 0;
};
