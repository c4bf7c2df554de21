// What the window driver's steps share (window_driver.cpp,
// devices_steps.cpp): the controls' identifiers as the window gives them,
// texts between UTF-16 and UTF-8, the printed "name: value" lines, and
// finding, waiting for and working the window's boxes and dialogs.
#pragma once

#include <windows.h>

#include <string>

// The main window's controls (win/main_form.h).
inline constexpr int kComPortsId = 1001;
inline constexpr int kProgressId = 1002;
inline constexpr int kButton1Id = 1003;
inline constexpr int kStageId = 1006;
inline constexpr int kStopButtonId = 1007;
inline constexpr int kSettingsGridId = 100;
// The flash button's menu entry and the several-devices window's controls
// (win/main_form.h, win/devices_form.h).
inline constexpr int kFlashAllMenuId = 1105;
inline constexpr int kIdentifyModuleMenuId = 1111;
inline constexpr int kPreviousFirmwareMenuId = 1112;
inline constexpr int kSaveModuleFirmwareMenuId = 1109;
inline constexpr int kDevicesListId = 1201;
inline constexpr int kDevicesFileButtonId = 1202;
inline constexpr int kDevicesFileNameId = 1203;
inline constexpr int kDevicesWatchId = 1204;
inline constexpr int kDevicesStartId = 1205;
inline constexpr int kDevicesRetryId = 1206;
inline constexpr int kDevicesPortBoxId = 1207;
inline constexpr int kDevicesAddPortId = 1208;
inline constexpr int kDevicesSummaryId = 1209;
inline constexpr int kDevicesWatchNoteId = 1210;
inline constexpr int kDevicesReasonId = 1211;
inline constexpr int kDeviceStateColumn = 3;
inline constexpr int kDeviceStopColumn = 5;
inline constexpr int kDeviceOutcomeColumn = 6;
inline constexpr int kSettingsWriteId = 102;
// The message box's text and the open dialog's file name box.
inline constexpr int kMessageTextId = 0xFFFF;
inline constexpr int kFileNameComboId = 0x47C;
inline constexpr int kFileNameEditId = 0x480;

std::string utf8(const std::wstring& text);
std::wstring wide(const char* text);
// Prints "name: value" (a line end inside as \n).
void say(const char* name, const std::string& value);
std::wstring textOf(HWND window);
// The main window, once shown.
HWND mainWindow();

template <class Found>
HWND waitFor(Found found, DWORD limit_ms) {
    const ULONGLONG end = ::GetTickCount64() + limit_ms;
    for (;;) {
        if (HWND window = found()) return window;
        if (::GetTickCount64() >= end) return nullptr;
        ::Sleep(20);
    }
}

DWORD processOf(HWND window);
// A visible dialog (message box, open dialog) of the window's process that
// has the child `id`.
HWND dialogWith(HWND main, int id);
HWND visibleTopLevel(const wchar_t* type);
// Closes a message box that is up and prints its text; false when none is.
bool takeMessage(HWND main);
void typePort(HWND main, const char* port);
void press(HWND control);
void key(HWND control, WORD virtual_key);
// Fills the open dialog that comes with FILE and accepts it.
bool fillOpenDialog(HWND main, const char* file);
