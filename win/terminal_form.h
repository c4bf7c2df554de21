// The diagnostic terminal window TerminalForm (TTerminalForm, caption
// "TerminalForm"), created second at start and shown by F1 of the main
// window. It holds the terminal view VaTerminal1 and plays the greeting
// (flow/terminal_greeting.h: "WRUN", then "TST\r\n" twice, one second apart)
// on the main window's serial component, one step per timer tick, so the
// window stays alive and the device's answers appear while it plays.
//
// Owned by the main window: no task-bar entry of its own, never behind it.
// Closing it only hides it; its close handler (FormClose) stops the
// greeting, detaches the view and closes the component.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

class ComPort;
class TerminalView;

// Told once when the capture file cannot be created or written; then the
// file and the system's reason. The terminal goes on without the capture.
inline constexpr const char* kCaptureFailedMessage = "Не удаётся записать файл %1: %2\nТерминал работает без записи в файл.";
// Told when the device goes away while the terminal holds its port.
inline constexpr const char* kTerminalDeviceLostMessage =
    "Устройство на порту %1 отключилось: терминал закрыл порт.\nПодключите устройство и нажмите F1 ещё раз.";

class TTerminalForm {
public:
    TTerminalForm(HWND owner, ComPort& com);

    HWND Handle() const { return window_; }
    TerminalView* VaTerminal1 = nullptr;

    // Plays the greeting from its start on the component; a greeting still
    // playing is dropped first.
    void StartGreeting();
    void StopGreeting();
    void Show();
    void Hide() { ::ShowWindow(window_, SW_HIDE); }
    bool Visible() const { return ::IsWindowVisible(window_) != FALSE; }

    void FormClose();
    // The component lost its device (the main window forwards the notice);
    // `busy` while another command runs, whose own message says it.
    void DeviceLost(bool busy);

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    void writeStep();

    HWND window_ = nullptr;
    ComPort& com_;
    std::size_t next_step_ = 0;
    bool greeting_ = false;
};

extern TTerminalForm* TerminalForm;
