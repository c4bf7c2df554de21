/*
 * Turns SIGINT, SIGTERM and SIGHUP into plain function calls on one dedicated thread. The
 * constructor blocks the signals and starts a thread that takes them with sigwait, so the callback
 * runs as ordinary code rather than inside a signal handler. The destructor wakes and joins that
 * thread, then puts the caller's signal mask back.
 */
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "cli/interrupts.h"

struct InterruptWatch::State {
    std::function<void(const Interruption&)> on_interrupt;
    sigset_t blocked{};
    sigset_t before{};
    std::atomic<bool> ending{false};
    std::thread taker;
};

InterruptWatch::InterruptWatch(std::function<void(const Interruption&)> on_interrupt) : state_(std::make_unique<State>()) {
    State& state = *state_;
    state.on_interrupt = std::move(on_interrupt);
    sigemptyset(&state.blocked);
    sigaddset(&state.blocked, SIGINT);
    // A service manager's stop and a closed terminal: left to their default,
    // they would end the program with the devices' rows unwritten.
    sigaddset(&state.blocked, SIGTERM);
    sigaddset(&state.blocked, SIGHUP);
    // Must come before the thread starts: a new thread inherits this mask, and sigwait needs its
    // signals blocked.
    pthread_sigmask(SIG_BLOCK, &state.blocked, &state.before);
    state.taker = std::thread([&state] {
        for (;;) {
            int number = 0;
            if (sigwait(&state.blocked, &number) != 0) continue;
            if (state.ending) return;
            if (number == SIGINT) state.on_interrupt({Interruption::Kind::Interrupt, "Ctrl-C"});
            else state.on_interrupt({Interruption::Kind::Ending, number == SIGTERM ? "SIGTERM" : "SIGHUP"});
        }
    });
}

InterruptWatch::~InterruptWatch() {
    state_->ending = true;
    // The flag is already set, so this SIGINT only wakes sigwait and never reaches the callback.
    pthread_kill(state_->taker.native_handle(), SIGINT);
    state_->taker.join();
    pthread_sigmask(SIG_SETMASK, &state_->before, nullptr);
}
