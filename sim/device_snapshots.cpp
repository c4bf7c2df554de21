// The Device's records, copied under its lock for the tests and pelorus-sim.
#include "sim/device.h"

#include "sim/device_state.h"

namespace sim {

// The return value is built before the lock guard is destroyed, so the copy is complete while the
// serving thread is still shut out. The other accessors rely on the same order.
std::vector<uint8_t> Device::flash() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->controller.flash().bytes();
}

std::vector<std::vector<uint8_t>> Device::packages() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->journal.packages;
}

std::vector<Event> Device::events() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->journal.events;
}

std::vector<Request> Device::requests() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->journal.requests;
}

std::vector<uint8_t> Device::received() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->received;
}

int Device::countDeviceCommand(const std::string& cmd) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // The count is taken afresh from the whole event record on each call, and the text must match
    // exactly.
    return static_cast<int>(std::count_if(state_->journal.events.begin(), state_->journal.events.end(), [&](const Event& e) {
        return e.kind == Event::DeviceCommand && e.text == cmd;
    }));
}

Mode Device::mode() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->controller.mode();
}

std::string Device::faultText() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->journal.fault_text;
}

std::vector<uint8_t> Device::ram(uint32_t address, uint32_t length) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::vector<uint8_t> out;
    // A failed read leaves `out` untouched, so a range not wholly inside one RAM region comes back
    // empty.
    state_->controller.ram().read(address, length, out);
    return out;
}

bool Device::writeFlash(uint32_t offset, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->controller.flash().overwrite(offset, bytes);
}

bool Device::waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) const {
    const Clock::time_point deadline = Clock::now() + limit;
    State& s = *state_;
    for (;;) {
        uint64_t seen;
        {
            std::lock_guard<std::mutex> lock(s.progress_mutex);
            // Noted before the condition is checked: if the generation moves between the check and
            // the wait, the wait ends at once instead of sleeping through that change.
            seen = s.generation;
        }
        // Called with neither mutex held, so the condition may use the accessors above, which lock
        // the non-recursive state mutex.
        if (condition()) return true;
        std::unique_lock<std::mutex> lock(s.progress_mutex);
        // False means the deadline passed with the generation unchanged; the condition then gets
        // one last check, again unlocked.
        if (!s.progress.wait_until(lock, deadline, [&] { return s.generation != seen; })) {
            lock.unlock();
            return condition();
        }
    }
}

}  // namespace sim
