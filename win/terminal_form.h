// The diagnostic terminal window TerminalForm (TTerminalForm, caption
// "TerminalForm"), created second at start and shown by F1 of the main
// window. It holds the terminal view VaTerminal1 and is the terminal
// command's side (window/terminal_command.h): the view reset with its
// capture, the main window's serial component COM opened and attached, the
// window shown; the greeting plays on a timer of this thread.
//
// Owned by the main window: no task-bar entry of its own, never behind it.
// Closing it only hides it; its close handler (FormClose) stops the
// greeting, detaches the view and closes the component. A device that goes
// away closes the component too, and is told once
// (window/terminal_device_loss.h).
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "window/terminal_command.h"
#include "window/terminal_device_loss.h"
#include "win/window_timer.h"

class CommandGate;
class ComPort;
class TerminalView;

class TTerminalForm : public TerminalSide {
public:
    // The greeting yields to any command that claims `gate`;
    // `selected_port` names the port a command starting now works on.
    TTerminalForm(HWND owner, ComPort& com, CommandGate& gate, std::function<std::string()> selected_port);

    HWND Handle() const { return window_; }

private:
    // Before the greeting, which uses it until its own end.
    Win32WindowTimer timer_;

public:
    TerminalView* VaTerminal1 = nullptr;
    TerminalGreetingPlayer Greeting{timer_};
    TerminalCapturePlace CapturePlace;

    bool Visible() const { return ::IsWindowVisible(window_) != FALSE; }

    void FormClose();
    // The component lost its device (the main window forwards the notice):
    // the port is closed, whatever runs, and the user told once.
    void DeviceLost();

    void reset_view(const std::string& capture_file) override;
    void open_port(const std::string& port) override;
    void show_terminal() override;
    void hide_terminal() override;
    PortWriter port_writer() override;
    std::string documents_folder() override;

private:
    template <class Form>
    friend LRESULT CALLBACK FormProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    // The window's scroll bars over the view, when the window is smaller.
    void updateScrollBars();
    void scroll(int bar, int request);
    void placeView();

    HWND window_ = nullptr;
    ComPort& com_;
    TerminalDeviceLoss loss_;
    int dpi_ = 96;
};

extern TTerminalForm* TerminalForm;
