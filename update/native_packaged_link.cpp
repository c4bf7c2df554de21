#include "update/native_packaged_link.h"

#include <chrono>
#include <thread>

#include "link/serialport.h"

NativePackagedLink::~NativePackagedLink() {
    close();
}

bool NativePackagedLink::isOpen() {
    return serialport_is_connected() != 0;
}

void NativePackagedLink::close() {
    if (isOpen()) serialport_disconnect();
}

void NativePackagedLink::setBaudrate(int rate) {
    baudrate_ = rate;
    if (isOpen()) serialport_apply_line_settings(rate);
}

bool NativePackagedLink::open() {
    if (isOpen()) return true;
    return serialport_connect(port_.c_str(), baudrate_) != 0;
}

std::string NativePackagedLink::openFailure() {
    return serialport_open_failure_text();
}

std::string NativePackagedLink::deviceLostText() {
    return serialport_device_lost_text();
}

void NativePackagedLink::purgeReadWrite() {
    serialport_purge(1);
}

bool NativePackagedLink::sendWait(const uint8_t* data, size_t count, const std::string& expected, int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    // What came before the write cannot be the reply; nothing is discarded
    // after it, or a reply that comes while the paced write ends is lost.
    serialport_purge(0);
    if (count != 0 && isOpen()) serialport_write_raw(data, static_cast<unsigned>(count));

    std::string received;
    unsigned char piece[256];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return true;
        const int got = serialport_read_available(piece, sizeof piece, static_cast<int>(left));
        if (got <= 0) {
            // A device that went away ends the exchange now. A closed port
            // gets nothing either, but the exchange still lasts its time.
            if (serialport_device_lost()) return true;
            if (Clock::now() < deadline) std::this_thread::sleep_until(deadline);
            return true;
        }
        received.append(reinterpret_cast<const char*>(piece), static_cast<size_t>(got));
        if (!expected.empty() && received.find(expected) != std::string::npos) return false;
    }
}

void NativePackagedLink::pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
