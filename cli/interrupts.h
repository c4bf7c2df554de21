// Ctrl-C in a batch: told to the batch as a call on a thread of its own
// instead of ending the program, for as long as the object lives. On POSIX
// SIGINT is blocked in every thread and taken by sigwait(), so it must be
// made before any other thread starts; on Windows a console control handler
// takes Ctrl-C and Ctrl-Break. One file per platform.
#pragma once

#include <functional>
#include <memory>

class InterruptWatch {
public:
    explicit InterruptWatch(std::function<void()> on_interrupt);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    struct State;

private:
    std::unique_ptr<State> state_;
};
