// The diagnostic terminal command (F1), the same in both windows, and the
// greeting it plays on the port:
//
//   claim the command gate for this call only (nothing while another command
//   runs; F1 during the greeting runs the command anew); stop a greeting
//   still playing; clear the view and start the raw capture to "diag.txt"
//   in the current directory (in the user's documents where the current
//   directory cannot take it: terminal_capture_place.h); open the selected
//   port for the terminal (an error hides the terminal window and is thrown
//   through, and the view is not attached); show the window; play the
//   greeting ("WRUN", then "TST\r\n" twice, a second apart:
//   terminal/terminal_greeting.h) on timer ticks, so the window stays alive and
//   the answers appear as they come; tell where the capture went when it
//   moved to the documents, the first time only.
//
// A command that claims the gate later (an update, a readout) stops the
// greeting: it gets the line to itself (TerminalGreetingPlayer::yield_to).
#pragma once

#include "window/terminal_capture_place.h"
#include "window/terminal_greeting_player.h"

#include <string>

class CommandGate;
class WindowSide;

// The capture file, relative to the current directory.
inline constexpr const char* kTerminalCaptureFile = "diag.txt";

class TerminalSide {
public:
    virtual ~TerminalSide() = default;

    // A new session's view: the screen cleared (its rows kept in the
    // scroll-back), the raw capture to `capture_file` switched on, and the
    // view detached from any port.
    virtual void reset_view(const std::string& capture_file) = 0;

    // Opens `port` for the terminal at the rate set now (115200 until a
    // flash command set another) and attaches the view to it. Throws the
    // window's own error when it does not open.
    virtual void open_port(const std::string& port) = 0;

    // The terminal window shown and focused, or hidden.
    virtual void show_terminal() = 0;
    virtual void hide_terminal() = 0;

    // A writer to the terminal's port that stays valid after this call.
    virtual PortWriter port_writer() = 0;

    // The user's documents folder as the system names it (UTF-8), "" when
    // it is not known.
    virtual std::string documents_folder() = 0;
};

void run_terminal_command(WindowSide& window, TerminalSide& side, CommandGate& gate,
                          TerminalGreetingPlayer& greeting, TerminalCapturePlace& capture);
