// The diagnostic terminal command (F1), the same in both windows, and the
// greeting it plays on the port:
//
//   claim the command gate for this call only (nothing while another command
//   runs; F1 during the greeting runs the command anew); stop a greeting
//   still playing; clear the view and start the raw capture to "diag.txt"
//   in the current directory; open the selected port for the terminal (an
//   error hides the terminal window and is thrown through, and the view is
//   not attached); show the window; play the greeting ("WRUN", then
//   "TST\r\n" twice, a second apart: flow/terminal_greeting.h) on timer
//   ticks, so the window stays alive and the answers appear as they come.
//
// A command that claims the gate later stops the greeting (the front end
// wires that: gate.on_busy_changed -> greeting.stop()).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

class CommandGate;
class WindowSide;
class WindowTimer;

// The capture file, relative to the current directory.
inline constexpr const char* kTerminalCaptureFile = "diag.txt";

// Writes bytes to the terminal's port; nothing when it is closed.
using PortWriter = std::function<void(std::string_view bytes)>;

// Plays the greeting, one step per timer tick. start() while it plays drops
// the rest and starts over, so two greetings never interleave on the line.
class TerminalGreetingPlayer {
public:
    explicit TerminalGreetingPlayer(WindowTimer& timer) : timer_(timer) {}
    void start(PortWriter write);
    void stop();
    bool running() const;
    // Called after the last step has been written.
    void on_finished(std::function<void()> finished) { finished_ = std::move(finished); }

private:
    void schedule_next();
    void write_step();

    WindowTimer& timer_;
    PortWriter write_;
    std::size_t next_ = 0;
    std::function<void()> finished_;
};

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
};

void run_terminal_command(WindowSide& window, TerminalSide& side, CommandGate& gate,
                          TerminalGreetingPlayer& greeting);
