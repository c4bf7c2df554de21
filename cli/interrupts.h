// Ctrl-C in a batch, and a request from outside to end it: told to the
// batch as a call on a thread of its own instead of ending the program, for
// as long as the object lives. On POSIX SIGINT, SIGTERM and SIGHUP (the
// terminal closed) are blocked in every thread and taken by sigwait(), so it
// must be made before any other thread starts; on Windows a console control
// handler takes Ctrl-C and Ctrl-Break. One file per platform.
#pragma once

#include <functional>
#include <memory>
#include <string>

struct Interruption {
    // Ctrl-C (or Ctrl-Break): the first ends the waiting, a second stops the
    // devices. Ending (SIGTERM, SIGHUP): as the first Ctrl-C, however often.
    enum class Kind { Interrupt, Ending };
    Kind kind = Kind::Interrupt;
    std::string name;  // "SIGTERM", "SIGHUP"; "Ctrl-C" for an interrupt
};

class InterruptWatch {
public:
    explicit InterruptWatch(std::function<void(const Interruption&)> on_interrupt);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    struct State;

private:
    std::unique_ptr<State> state_;
};
