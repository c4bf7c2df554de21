// The flash button's menu in the Win32 main window (a right click, or the
// menu key, on "Прошить") and what its entries open: the update choices,
// the module's own entries, the log folder, the record of updates and the
// several-devices window. What each entry does is decided in window/.
#include <windows.h>

#include <shellapi.h>
#include <windowsx.h>

#include "devices/device_arrivals.h"
#include "devices/device_process.h"
#include "link/wide_text.h"
#include "window/command_logs_menu.h"
#include "window/devices_window.h"
#include "window/flash_button.h"
#include "window/module_commands.h"
#include "window/module_readback_command.h"
#include "window/stage_line.h"
#include "win/devices_form.h"
#include "win/flash_button_window_side.h"
#include "win/main_form.h"
#include "win/module_readback_window_side.h"
#include "win/remembered_choice.h"
#include "win/stage_line.h"

void TForm2::showFlashMenu(LPARAM where) {
    POINT at{GET_X_LPARAM(where), GET_Y_LPARAM(where)};
    if (where == -1) {
        // From the keyboard: below the button.
        RECT button{};
        ::GetWindowRect(Button1, &button);
        at = POINT{button.left, button.bottom};
    }
    // Another window of the program may have changed a choice meanwhile:
    // the menu shows it, and so does the line (a command's stage stays).
    const bool idle = !Commands->Gate().busy();
    if (idle) ShowStageLine(Stage);
    HMENU menu = ::CreatePopupMenu();
    const bool fast = RememberedChoice(kFastUpdateValue);
    const bool check = RememberedChoice(kModuleCheckValue);
    ::AppendMenuW(menu, MF_STRING | (fast ? MF_CHECKED : 0), kFastUpdateMenuId, wide_from_utf8(kFastUpdateChoice).c_str());
    ::AppendMenuW(menu, MF_STRING | (check ? MF_CHECKED : 0), kModuleCheckMenuId,
                  wide_from_utf8(kModuleCheckChoice).c_str());
    ::AppendMenuW(menu, MF_STRING, kIdentifyModuleMenuId, wide_from_utf8(kIdentifyModuleChoice).c_str());
    ::AppendMenuW(menu, MF_STRING, kSaveModuleFirmwareMenuId, wide_from_utf8(kSaveModuleFirmwareChoice).c_str());
    ::AppendMenuW(menu, MF_STRING, kPreviousFirmwareMenuId, wide_from_utf8(kPreviousFirmwareChoice).c_str());
    ::AppendMenuW(menu, MF_STRING, kOpenLogFolderMenuId, wide_from_utf8(kOpenLogFolderChoice).c_str());
    ::AppendMenuW(menu, MF_STRING, kUpdateRecordMenuId, wide_from_utf8(kOpenUpdateRecordChoice).c_str());
    ::AppendMenuW(menu, MF_STRING, kFlashAllMenuId, wide_from_utf8(kFlashAllChoice).c_str());
    const int chosen = static_cast<int>(
        ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, window_, nullptr));
    ::DestroyMenu(menu);
    if (chosen == kFastUpdateMenuId) SetRememberedChoice(kFastUpdateValue, !fast);
    if (chosen == kModuleCheckMenuId) SetRememberedChoice(kModuleCheckValue, !check);
    if (idle && (chosen == kFastUpdateMenuId || chosen == kModuleCheckMenuId)) ShowStageLine(Stage);
    if (chosen == kOpenLogFolderMenuId) OpenLogFolder();
    if (chosen == kUpdateRecordMenuId) openUpdateRecord();
    if (chosen == kFlashAllMenuId) ShowDevicesForm();
    if (chosen == kIdentifyModuleMenuId || chosen == kPreviousFirmwareMenuId) moduleCommand(chosen);
    if (chosen == kSaveModuleFirmwareMenuId) SaveModuleFirmware();
}

void TForm2::moduleCommand(int id) {
    FlashButtonWindowSide side(*this);
    if (id == kIdentifyModuleMenuId) run_identify_command(side_, side, Commands->Gate());
    if (id == kPreviousFirmwareMenuId) run_previous_command(side_, side, Commands->Gate(), &record_);
}

void TForm2::SaveModuleFirmware() {
    ModuleReadbackWindowSide side(*this);
    run_module_readback_command(side_, side, Commands->Gate());
}

void TForm2::ShowDevicesForm() {
    if (!devices_) {
        devices_ = std::make_unique<TDevicesForm>(window_, *Commands, &record_, command_line_beside_own_program());
        // Without notifications the list still works; the watch's box stays off.
        std::string error;
        devices_->Flow().follow_arrivals(watch_device_arrivals({}, error));
    }
    devices_->Show();
}

void TForm2::OpenLogFolder() {
    open_log_folder(side_, [](const std::string& folder) {
        // Explorer answers above 32; a system without it, with an error.
        const HINSTANCE answer =
            ::ShellExecuteW(nullptr, L"explore", wide_from_utf8(folder).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        return reinterpret_cast<INT_PTR>(answer) > 32;
    });
}

// Opens a copy of the record of updates with the program CSV files open
// with, or says where it is.
void TForm2::openUpdateRecord() {
    open_update_record(side_, record_, [this](const std::string& copy) {
        const auto opened = reinterpret_cast<INT_PTR>(
            ::ShellExecuteW(window_, L"open", wide_from_utf8(copy).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        return opened > 32;
    });
}
