// The device behind the diagnostic terminal's port went away, the same in
// both windows. The window closes the port at once, whatever runs (keys typed
// into the terminal from then on go nowhere: nothing piles up to be sent
// later), and the user is told once, with terminal_device_lost_text:
//
//   - no command running: at once;
//   - a command running on another port (F5 on a second device): when that
//     command has given the gate back, not in the middle of its work;
//   - a command running on the terminal's own port: not here; that
//     command's own message says the device went away.
//
// User-interface thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

class CommandGate;

class TerminalDeviceLoss {
public:
    // `command_port` names the port a command that starts now works on (the
    // selected one); `tell` shows a failure text to the user.
    TerminalDeviceLoss(CommandGate& gate, std::function<std::string()> command_port,
                       std::function<void(const std::string&)> tell);
    ~TerminalDeviceLoss();
    TerminalDeviceLoss(const TerminalDeviceLoss&) = delete;
    TerminalDeviceLoss& operator=(const TerminalDeviceLoss&) = delete;

    // The terminal, shown and attached to `port`, lost its device; the
    // window has closed the port.
    void lost(const std::string& port);

private:
    void busyChanged(bool busy);

    CommandGate& gate_;
    std::function<std::string()> command_port_;
    std::function<void(const std::string&)> tell_;
    int listener_ = -1;
    // The running command's port, while one runs.
    std::optional<std::string> running_on_;
    // The text to tell once the command has ended.
    std::optional<std::string> waiting_;
};
