// The several-devices window for Windows, "Прошить все подключённые…" in the
// flash button's menu: a thin view over window/devices_window.h, as the
// Qt window's. A list view of the devices (port, serial number, bar, state,
// time, "Стоп", outcome; the bar and the button drawn in their cells,
// win/device_cells.h), under it the whole reason of the row chosen (or of
// the first that failed: a list view cuts its cells), the summary, "Файл…"
// with the chosen name, a port box for a port the list does not show, the
// watch's check box with its note, "Начать" and "Повторить". The devices'
// processes are read on the flow's threads; what they say comes back as
// messages posted to the main window, so this thread never waits for them.
// Owned by the main window.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "window/devices_window.h"
#include "win/window_timer.h"

class CommandRunner;
// Control identifiers; the test driver finds the controls by them.
enum DevicesFormControl : int {
    kDevicesListId = 1201,
    kDevicesFileButtonId = 1202,
    kDevicesFileNameId = 1203,
    kDevicesWatchId = 1204,
    kDevicesStartId = 1205,
    kDevicesRetryId = 1206,
    kDevicesPortBoxId = 1207,
    kDevicesAddPortId = 1208,
    kDevicesSummaryId = 1209,
    kDevicesWatchNoteId = 1210,
    kDevicesReasonId = 1211,
};

class TDevicesForm : private DevicesWindowSide {
public:
    TDevicesForm(HWND owner, CommandRunner& commands, FlashRecord* record, const std::string& program);
    ~TDevicesForm() override;

    HWND Handle() const { return window_; }
    // Shown, or brought to the top when it is up already; the list anew.
    void Show();
    // Closed as by its close button: hidden, or kept (and the flow says why).
    bool Close();
    DevicesWindow& Flow() { return *flow_; }

private:
    template <class Form>
    friend LRESULT CALLBACK FormProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT listNotice(const NMHDR& notice);
    void layOut(int dpi);
    void showReason();

    std::vector<std::string> port_list() override;
    std::optional<ChosenFile> choose_file(const FileFilter& filter) override;
    bool fast_update_chosen() override;
    bool module_check_chosen() override;
    void show_message(const std::string& text) override;
    void post(std::function<void()> job) override;
    void changed() override;
    WindowTimer& timer() override { return timer_; }
    std::string command_log_path() override;

    CommandRunner& commands_;
    HWND window_ = nullptr;
    HWND owner_ = nullptr;
    HWND list_ = nullptr;
    HWND file_button_ = nullptr;
    HWND file_name_ = nullptr;
    HWND port_label_ = nullptr;
    HWND port_box_ = nullptr;
    HWND add_port_ = nullptr;
    HWND reason_ = nullptr;
    HWND summary_ = nullptr;
    HWND watch_ = nullptr;
    HWND watch_note_ = nullptr;
    HWND start_ = nullptr;
    HWND retry_ = nullptr;
    Win32WindowTimer timer_;
    std::unique_ptr<DevicesWindow> flow_;
};
