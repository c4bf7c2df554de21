/*
 * Hands out one claim at a time and tells listeners when the gate is taken or given back. A claim
 * is movable and frees the gate when it is released, destroyed or assigned over.
 */
#include "window/command_gate.h"

#include <utility>

CommandGate::Claim::Claim(Claim&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}

CommandGate::Claim& CommandGate::Claim::operator=(Claim&& other) noexcept {
    if (this != &other) {
        release();
        gate_ = std::exchange(other.gate_, nullptr);
    }
    return *this;
}

CommandGate::Claim::~Claim() {
    release();
}

void CommandGate::Claim::release() {
    // The claim is emptied before the listeners run, so a repeated release does nothing.
    if (CommandGate* gate = std::exchange(gate_, nullptr))
        gate->set_busy(false);
}

CommandGate::Claim CommandGate::try_claim() {
    if (busy_)
        return Claim();
    set_busy(true);
    return Claim(this);
}

int CommandGate::on_busy_changed(std::function<void(bool)> listener) {
    listeners_.emplace_back(++next_listener_, std::move(listener));
    return next_listener_;
}

void CommandGate::forget(int listener) {
    std::erase_if(listeners_, [listener](const auto& entry) { return entry.first == listener; });
}

void CommandGate::set_busy(bool busy) {
    if (busy_ == busy)
        return;
    // Stored before the calls, so a listener that asks busy() gets the new state.
    busy_ = busy;
    // A copy: a listener may add or forget one.
    const auto listeners = listeners_;
    for (const auto& entry : listeners)
        entry.second(busy);
}
