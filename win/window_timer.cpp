/*
 * Links system timer identifiers to their objects, so that the static callback can find which
 * timer fired. start() registers the object, while stop() and the tick itself take it out.
 */
#include "win/window_timer.h"

#include <map>

#include "win/show_message.h"

namespace {

// The running timers by their system identifier.
std::map<UINT_PTR, Win32WindowTimer*>& running() {
    static std::map<UINT_PTR, Win32WindowTimer*> timers;
    return timers;
}

}  // namespace

Win32WindowTimer::~Win32WindowTimer() { stop(); }

void Win32WindowTimer::start(std::chrono::milliseconds delay, std::function<void()> fire) {
    stop();
    fire_ = std::move(fire);
    id_ = ::SetTimer(nullptr, 0, static_cast<UINT>(delay.count()), &Win32WindowTimer::tick);
    // SetTimer gives 0 on failure: the timer then stays inactive and its callback never runs.
    if (id_ != 0) running()[id_] = this;
}

void Win32WindowTimer::stop() {
    if (id_ == 0) return;
    ::KillTimer(nullptr, id_);
    running().erase(id_);
    id_ = 0;
}

void CALLBACK Win32WindowTimer::tick(HWND, UINT, UINT_PTR id, DWORD) {
    auto found = running().find(id);
    // A tick already queued when its timer was stopped finds no entry and is dropped.
    if (found == running().end()) return;
    Win32WindowTimer* timer = found->second;
    // Single shot: over before the callback, which may start it again.
    std::function<void()> fire = std::move(timer->fire_);
    timer->stop();
    if (fire) Guarded(fire);
}
