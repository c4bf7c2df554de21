// What the main window's commands run: the three buttons (the flash command,
// the terminal on F1, the settings readout on F5) and the flash button's
// context menu (the update's choices, the logs' folder, the record, every
// connected device at once, what the module holds, back to the last
// release). Each runs its flow of window/, shared with the
// Win32 window, over this window's sides.
#include "ui/MainForm.h"

#include "ui/CommandRunner.h"
#include "ui/DevicesForm.h"
#include "ui/FastUpdateSetting.h"
#include "ui/FlashButtonWindowSide.h"
#include "ui/MainWindowSide.h"
#include "ui/ModuleCheckSetting.h"
#include "ui/ModuleReadbackWindowSide.h"
#include "ui/SettingsWindowSide.h"
#include "ui/StageLine.h"
#include "ui/Unit1.h"
#include "ui/Unit3.h"
#include "ui/platform/Guarded.h"
#include "ui/platform/TComboBox.h"

#include <QAction>
#include <QDesktopServices>
#include <QPushButton>
#include <QUrl>

#include "devices/device_process.h"
#include "kept/update_record.h"
#include "ports/port_name.h"
#include "window/command_logs_menu.h"
#include "window/devices_window.h"
#include "window/flash_button.h"
#include "window/flash_record.h"
#include "window/module_commands.h"
#include "window/module_readback_command.h"
#include "window/settings_readout_flow.h"
#include "window/terminal_command.h"
#include "window/update_stop_button.h"

#include <string>

void TForm2::buildMenu() {
    // The fast update and the check on the module are chosen in the flash
    // button's context menu; the stage line says what is chosen.
    for (QAction* choice : {AddFastUpdateChoice(Button1), AddModuleCheckChoice(Button1)})
        connect(choice, &QAction::toggled, this, [this] {
            if (!Commands->Busy())
                ShowStageLine(Stage);
        });
    ShowStageLine(Stage);
    // The module's own entries: what it holds, a copy of its firmware saved
    // to a file, back to the device's last release. The first and the last
    // are asked of the module over the flash button's own side.
    const auto moduleCommand = [this](const char* text, const char* name, auto run) {
        auto* action = new QAction(QString::fromUtf8(text), Button1);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, [this, run] {
            Guarded([this, run] {
                FlashButtonWindowSide side({COM,
                                            [this](const void* data, int count, QByteArray expected, int timeout) {
                                                return COMSendWait(data, count, std::move(expected), timeout);
                                            },
                                            &OpenDialog1, this, PB_Upload, Stage});
                run(side);
            });
        });
        Button1->addAction(action);
    };
    moduleCommand(kIdentifyModuleChoice, "IdentifyModule",
                  [this](FlashButtonSide& side) { run_identify_command(*side_, side, Commands->Gate()); });
    // A copy of the module's firmware saved to a file.
    auto* save = new QAction(QString::fromUtf8(kSaveModuleFirmwareChoice), Button1);
    save->setObjectName(QStringLiteral("SaveModuleFirmware"));
    connect(save, &QAction::triggered, this, [this] {
        Guarded([this] {
            ModuleReadbackWindowSide side(COM, this, PB_Upload, Stage);
            run_module_readback_command(*side_, side, Commands->Gate());
        });
    });
    Button1->addAction(save);
    moduleCommand(kPreviousFirmwareChoice, "PreviousFirmware", [this](FlashButtonSide& side) {
        run_previous_command(*side_, side, Commands->Gate(), record_.get());
    });
    // Each command's log is kept as a file; the menu opens their folder.
    auto* logs = new QAction(QString::fromUtf8(kOpenLogFolderChoice), Button1);
    logs->setObjectName(QStringLiteral("OpenLogFolder"));
    connect(logs, &QAction::triggered, this, [this] {
        Guarded([this] {
            open_log_folder(*side_, [](const std::string& folder) {
                return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
            });
        });
    });
    Button1->addAction(logs);
    // Every update is recorded; the menu opens the record, or says where it
    // is when nothing opens it.
    record_ = std::make_unique<FlashRecord>(default_record_path(), [this] {
        return SerialFromEntry(ComPorts->currentText().toStdString());
    });
    auto* record = new QAction(QString::fromUtf8(kOpenUpdateRecordChoice), Button1);
    record->setObjectName(QStringLiteral("OpenUpdateRecord"));
    connect(record, &QAction::triggered, this, [this] { OpenUpdateRecord(); });
    Button1->addAction(record);
    // Every connected device at once, in a window of its own.
    CommandLine = command_line_beside_own_program();
    auto* all = new QAction(QString::fromUtf8(kFlashAllChoice), Button1);
    all->setObjectName(QStringLiteral("FlashAllDevices"));
    connect(all, &QAction::triggered, this, [this] { Guarded([this] { ShowDevicesForm(); }); });
    Button1->addAction(all);
}

TDevicesForm* TForm2::ShowDevicesForm() {
    if (!devices_) {
        devices_ = std::make_unique<TDevicesForm>(*Commands, record_.get(), CommandLine);
        // Without notifications the list still works; the watch's box stays off.
        std::string error;
        devices_->Flow().follow_arrivals(watch_device_arrivals(Arrivals, error));
    }
    devices_->show();
    devices_->raise();
    devices_->activateWindow();
    return devices_.get();
}

void TForm2::OpenUpdateRecord() {
    open_update_record(*side_, *record_, [](const std::string& copy) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(copy)));
    });
}

void TForm2::Button1Click(QObject* /*Sender*/) {
    FlashButtonWindowSide side({COM,
                                [this](const void* data, int count, QByteArray expected, int timeout) {
                                    return COMSendWait(data, count, std::move(expected), timeout);
                                },
                                &OpenDialog1, this, PB_Upload, Stage, stop_.get()});
    run_flash_button(*side_, side, Commands->Gate(), record_.get());
}

void TForm2::Button2Click(QObject* /*Sender*/) {
    if (TerminalForm)
        run_terminal_command(*side_, *TerminalForm, Commands->Gate(), TerminalForm->Greeting, TerminalForm->CapturePlace);
}

void TForm2::Button3Click(QObject* /*Sender*/) {
    if (!Form3)
        return;
    SettingsWindowSide side(*COM, *Form3, *Stage);
    run_settings_readout(*side_, side, Commands->Gate());
}
