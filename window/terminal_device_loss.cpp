/*
 * Follows the gate's busy changes to know which port is in use, and by that tells a loss at once,
 * holds it until the gate is free, or leaves it to the command.
 */
#include "window/terminal_device_loss.h"

#include "window/command_gate.h"
#include "terminal/terminal_texts.h"

TerminalDeviceLoss::TerminalDeviceLoss(CommandGate& gate, std::function<std::string()> command_port,
                                       std::function<void(const std::string&)> tell)
    : gate_(gate), command_port_(std::move(command_port)), tell_(std::move(tell)) {
    listener_ = gate_.on_busy_changed([this](bool busy) { busyChanged(busy); });
    // A command already running sent its change before this listener was there.
    if (gate_.busy()) running_on_ = command_port_();
}

TerminalDeviceLoss::~TerminalDeviceLoss() { gate_.forget(listener_); }

void TerminalDeviceLoss::busyChanged(bool busy) {
    if (busy) {
        running_on_ = command_port_();
        return;
    }
    running_on_.reset();
    if (!waiting_) return;
    // Taken out before the call, so a nested change to idle cannot tell it twice.
    const std::string text = std::move(*waiting_);
    waiting_.reset();
    tell_(text);
}

void TerminalDeviceLoss::lost(const std::string& port) {
    if (!running_on_) {
        tell_(terminal_device_lost_text(port));
        return;
    }
    // A command on this port tells it itself; another one is not broken into.
    if (*running_on_ != port) waiting_ = terminal_device_lost_text(port);
}
