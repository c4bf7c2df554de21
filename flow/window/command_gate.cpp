/*
 * Lets one command run at a time: try_claim marks the gate busy and returns a Claim, whose release
 * or end frees it, and listeners hear of both changes.
 */
#include "flow/window/command_gate.h"

#include <utility>

CommandGate::Claim::Claim(Claim&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}

CommandGate::Claim& CommandGate::Claim::operator=(Claim&& other) noexcept {
    if (this != &other) {
        // The old claim goes first, or its gate would stay busy with no owner left to free it.
        release();
        gate_ = std::exchange(other.gate_, nullptr);
    }
    return *this;
}

CommandGate::Claim::~Claim() {
    release();
}

void CommandGate::Claim::release() {
    // gate_ is emptied first, so a repeated release does nothing.
    if (CommandGate* gate = std::exchange(gate_, nullptr))
        gate->set_busy(false);
}

CommandGate::Claim CommandGate::try_claim() {
    if (busy_)
        return Claim();
    set_busy(true);
    return Claim(this);
}

void CommandGate::on_busy_changed(std::function<void(bool)> listener) {
    listeners_.push_back(std::move(listener));
}

void CommandGate::set_busy(bool busy) {
    if (busy_ == busy)
        return;
    busy_ = busy;
    // A listener may add another: index, not iterators.
    for (size_t i = 0; i < listeners_.size(); ++i)
        listeners_[i](busy);
}
