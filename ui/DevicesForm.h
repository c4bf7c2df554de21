// The several-devices window, "Прошить все подключённые…" in the flash
// button's menu: a thin view over flow/window/devices_window.h. A table of
// the devices (port, serial number, bar, state, time, outcome), the file
// chosen once, "Начать", "Повторить" and the watch's check box; everything
// it decides, the flow decides. The devices' processes are read on the
// flow's threads; what they say arrives here as queued calls, so the
// window's thread never waits for them.
#pragma once

#include "flow/window/devices_window.h"
#include "ui/QtWindowTimer.h"
#include "ui/platform/OpenDialog.h"

#include <QWidget>

#include <memory>
#include <string>

class CommandRunner;
class FlashRecord;
class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

class TDevicesForm : public QWidget, private DevicesWindowSide {
    Q_OBJECT
public:
    // `program`: the command line started for each device.
    TDevicesForm(CommandRunner& commands, FlashRecord* record, const std::string& program);
    ~TDevicesForm() override;

    QTableWidget* Devices = nullptr;
    QPushButton* ChooseFile = nullptr;
    QLabel* FileName = nullptr;
    QCheckBox* Watch = nullptr;
    QPushButton* Start = nullptr;
    QPushButton* Retry = nullptr;

    DevicesWindow& Flow() { return *flow_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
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
    TOpenDialog dialog_;
    QtWindowTimer timer_;
    std::unique_ptr<DevicesWindow> flow_;
};
