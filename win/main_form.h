// The main window Form2 (TForm2): the port list, the progress bar, the flash
// button, two hidden buttons reached only by F1 and F5, and the serial
// component COM the terminal talks through. Created first at start; closing
// it ends the program.
//
// While a command runs (its gate is claimed) Button1 is disabled, F1 and F5
// do nothing and the window refuses to close; while an update runs "Стоп"
// shows right of Button1, and Esc presses it. Handlers keep the names of the
// window's events: FormCreate, FormKeyDown (main_form_keys.cpp),
// ComPortsDropDown, and Button1Click/Button2Click/Button3Click, which run the
// shared flows of window/ (the flash button, the terminal, the settings
// readout) through this window's sides.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "win/com_port.h"
#include "window/flash_record.h"
#include "win/command_runner.h"
#include "win/main_window_side.h"

// Control identifiers; the test driver finds the controls by them.
enum MainFormControl : int {
    kComPortsId = 1001,
    kProgressId = 1002,
    kButton1Id = 1003,
    kButton2Id = 1004,
    kButton3Id = 1005,
    kStageId = 1006,
    kStopButtonId = 1007,
    kFastUpdateMenuId = 1101,
    kModuleCheckMenuId = 1102,
    kOpenLogFolderMenuId = 1103,
    kUpdateRecordMenuId = 1104,
    kFlashAllMenuId = 1105,
    kSaveModuleFirmwareMenuId = 1109,
    // The entries that ask the module (window/module_commands.h).
    kIdentifyModuleMenuId = 1111,
    kPreviousFirmwareMenuId = 1112,
};

class TDevicesForm;
class UpdateStopButton;

class TForm2 {
public:
    TForm2();
    ~TForm2();

    HWND Handle() const { return window_; }
    HWND Label1 = nullptr;
    HWND ComPorts = nullptr;
    HWND Label3 = nullptr;
    HWND Stage = nullptr;  // the update's stage and time left, beside Label3
    HWND PB_Upload = nullptr;
    HWND Button1 = nullptr;
    HWND Button2 = nullptr;
    HWND Button3 = nullptr;
    // "Стоп" right of Button1 while an update runs; Esc does the same.
    HWND StopButton = nullptr;
    std::unique_ptr<ComPort> COM;
    std::unique_ptr<CommandRunner> Commands;

    // The port name from the current text of ComPorts.
    std::string SelectedPortName() const;
    // The rule of "Стоп" (window/update_stop_button.h), drawn on StopButton.
    UpdateStopButton* StopRule() { return stop_.get(); }

    void FormCreate();
    void FormKeyDown(WPARAM key);
    void ComPortsDropDown();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    // "Открыть папку журналов обмена" in Button1's menu.
    void OpenLogFolder();
    // "Прошить все подключённые…" in Button1's menu: the several-devices
    // window, made when first asked for, over the command line beside this
    // program.
    void ShowDevicesForm();
    // "Сохранить прошивку модуля…" in Button1's menu.
    void SaveModuleFirmware();

    // The subclass procedure of Button1 and of the port list's parts: F1
    // and F5 there, Enter on the focused button.
    static LRESULT CALLBACK KeyProcedure(HWND control, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                         DWORD_PTR form);

private:
    template <class Form>
    friend LRESULT CALLBACK FormProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    void buildControls();
    // Places and sizes the controls for `dpi`, the window's client area with them.
    void layOut(int dpi);
    void showFlashMenu(LPARAM where);
    // "Что записано в модуле…" or "Вернуть прежнюю прошивку" (its menu id).
    void moduleCommand(int id);
    void openUpdateRecord();
    // The serial number in the port box's entry ("" when it names none).
    std::string selectedSerial() const;
    void commandBusyChanged(bool busy);
    void comData(std::string* piece);
    int setPosition(int position);

    HWND window_ = nullptr;
    MainWindowSide side_{*this};
    // The record of updates the flash button writes (window/flash_record.h).
    FlashRecord record_{default_record_path(), [this] { return selectedSerial(); }};
    std::unique_ptr<TDevicesForm> devices_;
    std::unique_ptr<UpdateStopButton> stop_;
    bool button1_had_focus_ = false;
};

extern TForm2* Form2;
