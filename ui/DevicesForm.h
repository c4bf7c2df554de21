// The several-devices window, "Прошить все подключённые…" in the flash
// button's menu: a thin view over window/devices_window.h. A table of
// the devices (port, serial number, bar, state, time, "Стоп", outcome; the
// outcome wrapped whole in its cell), the file chosen once, a port box for a
// port the list does not show, the summary, "Начать", "Повторить" and the
// watch's check box with its note; everything it decides, the flow decides.
// The devices' processes are read on the flow's threads; what they say
// arrives here as queued calls, so the window's thread never waits for them.
#pragma once

#include "window/devices_window.h"
#include "ui/QtWindowTimer.h"
#include "ui/platform/OpenDialog.h"

#include <QWidget>

#include <memory>
#include <string>

class CommandRunner;
class FlashRecord;
class QCheckBox;
class QLabel;
class QLineEdit;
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
    QLineEdit* PortBox = nullptr;
    QPushButton* AddPort = nullptr;
    QLabel* Summary = nullptr;
    QCheckBox* Watch = nullptr;
    QLabel* WatchNote = nullptr;
    QPushButton* Start = nullptr;
    QPushButton* Retry = nullptr;
    // The "Стоп" button of row `row`.
    QPushButton* StopButton(int row) const;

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
    void showRow(int row);

    CommandRunner& commands_;
    TOpenDialog dialog_;
    QtWindowTimer timer_;
    std::unique_ptr<DevicesWindow> flow_;
};
