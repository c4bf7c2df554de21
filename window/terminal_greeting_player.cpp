/*
 * Chains one timer shot per step: each tick writes its bytes and arms the next until the table
 * ends. Both the gate's listener and start() go through stop(), which drops the writer with the
 * timer.
 */
#include "window/terminal_greeting_player.h"

#include "terminal/terminal_greeting.h"
#include "window/command_gate.h"
#include "window/window_timer.h"

TerminalGreetingPlayer::~TerminalGreetingPlayer() {
    // The window that owns the gate may be gone first.
    if (gate_ && !gate_alive_.expired())
        gate_->forget(gate_listener_);
}

void TerminalGreetingPlayer::yield_to(CommandGate& gate) {
    if (gate_ && !gate_alive_.expired())
        gate_->forget(gate_listener_);
    gate_ = &gate;
    // Watched weakly, so a gate already destroyed is not called to forget the listener.
    gate_alive_ = gate.lifetime();
    gate_listener_ = gate.on_busy_changed([this](bool busy) {
        if (busy)
            stop();
    });
}

void TerminalGreetingPlayer::start(PortWriter write) {
    stop();
    write_ = std::move(write);
    next_ = 0;
    schedule_next();
}

void TerminalGreetingPlayer::stop() {
    timer_.stop();
    write_ = nullptr;
}

bool TerminalGreetingPlayer::running() const {
    return timer_.active();
}

void TerminalGreetingPlayer::schedule_next() {
    // The delay belongs to the step about to be written, so it passes before the first one too.
    timer_.start(kTerminalGreeting[next_].delay, [this] { write_step(); });
}

void TerminalGreetingPlayer::write_step() {
    // Unanswered writes are not reported: a closed port takes nothing.
    if (write_)
        write_(kTerminalGreeting[next_].bytes);
    if (++next_ < kTerminalGreeting.size()) {
        schedule_next();
        return;
    }
    // Dropped before the callback, so a start() made from there keeps its new writer.
    write_ = nullptr;
    if (finished_)
        finished_();
}
