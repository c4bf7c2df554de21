// What a running batch learns from its threads (each device's readers, the
// arrivals' reader, Ctrl-C), handed to the one thread that draws and
// decides, in the order it happened.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "cli/interrupts.h"
#include "devices/device_arrivals.h"
#include "devices/process_end.h"

// A line of a device's standard error or its process's end, a device
// plugged in or pulled out, the end of the arrivals, Ctrl-C.
struct DeviceEvent {
    enum class Kind { Line, Ended, Arrival, ArrivalsEnded, Interrupt };
    Kind kind = Kind::Line;
    size_t device = 0;
    std::string line;
    ProcessEnd end;
    DeviceArrival arrival;
    Interruption interruption;

    static DeviceEvent of(Kind kind, size_t device = 0, std::string line = "") {
        DeviceEvent event;
        event.kind = kind;
        event.device = device;
        event.line = std::move(line);
        return event;
    }
};

// Pushed from any thread, taken all at once by the batch's own.
class EventQueue {
public:
    void push(DeviceEvent event) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(std::move(event));
        }
        ready_.notify_one();
    }
    // What arrived, waiting for the first up to `limit` (none: as long as it
    // takes); a blocking wait, the display's clock ticks at its end.
    std::deque<DeviceEvent> take(std::optional<std::chrono::milliseconds> limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto arrived = [this] { return !events_.empty(); };
        if (limit) ready_.wait_for(lock, *limit, arrived);
        else ready_.wait(lock, arrived);
        std::deque<DeviceEvent> taken;
        taken.swap(events_);
        return taken;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<DeviceEvent> events_;
};
