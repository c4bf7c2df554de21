/*
 * Passes Ctrl-C and Ctrl-Break to the one current watch's callback; without a watch, or for other
 * events, the next handler decides.
 */
#include <windows.h>

#include <mutex>

#include "cli/interrupts.h"

struct InterruptWatch::State {
    std::function<void(const Interruption&)> on_interrupt;
};

namespace {

// The console calls its handlers on a thread of its own; one watch at a time.
std::mutex current_mutex;
InterruptWatch::State* current = nullptr;

BOOL WINAPI takeControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    // Held through the callback, so the destructor waits for a running one before the state goes.
    // The callback itself must therefore not create or destroy a watch.
    std::lock_guard<std::mutex> lock(current_mutex);
    if (!current) return FALSE;
    current->on_interrupt({Interruption::Kind::Interrupt, event == CTRL_C_EVENT ? "Ctrl-C" : "Ctrl-Break"});
    return TRUE;
}

}  // namespace

InterruptWatch::InterruptWatch(std::function<void(const Interruption&)> on_interrupt) : state_(std::make_unique<State>()) {
    state_->on_interrupt = std::move(on_interrupt);
    std::lock_guard<std::mutex> lock(current_mutex);
    current = state_.get();
    ::SetConsoleCtrlHandler(takeControl, TRUE);
}

InterruptWatch::~InterruptWatch() {
    ::SetConsoleCtrlHandler(takeControl, FALSE);
    std::lock_guard<std::mutex> lock(current_mutex);
    current = nullptr;
}
