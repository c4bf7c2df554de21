#include "window/terminal_command.h"

#include "window/command_gate.h"
#include "window/window_side.h"

void run_terminal_command(WindowSide& window, TerminalSide& side, CommandGate& gate,
                          TerminalGreetingPlayer& greeting, TerminalCapturePlace& capture) {
    // The claim lasts this call only: F1 during the greeting runs the
    // command anew, and a command that claims later stops the greeting.
    const CommandGate::Claim claim = gate.try_claim();
    if (!claim)
        return;
    const std::string port = window.selected_port();

    // A greeting still playing must not go on writing into the new one.
    greeting.stop();
    side.reset_view(capture.file(side.documents_folder()));
    // The view is attached only once the port is open: a terminal left
    // attached to a port that did not open would take every later reply,
    // and a packaged update would never see its acknowledgements.
    try {
        side.open_port(port);
    } catch (...) {
        // A terminal shown for the port before has none now.
        side.hide_terminal();
        throw;
    }
    // Shown at once rather than after the greeting, so that the module's
    // answers can be watched as they come.
    side.show_terminal();
    greeting.start(side.port_writer());
    // After the greeting has started: the box waits in an event loop of its
    // own, and the greeting and the capture go on behind it. A port that
    // did not open leaves the note for the next F1.
    if (const std::string note = capture.note(); !note.empty()) {
        capture.noted();
        window.show_message(note);
    }
}
