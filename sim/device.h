// The simulated Pelorus device on a pseudo-terminal: the main controller, the
// radio module's ROM loader with its 4 MiB flash and RAM, an interpreter for
// programs loaded into RAM, and the controller's own package loader
// (controller.h tells what it recognises in which mode).
//
// The tool under test opens slavePath() as its serial port. start() serves on
// a thread of its own until stop() or destruction. Like a device, it holds
// only its own end of the line (the master), never the port's: whoever has
// the port open is the tool, or another program. The tool may open and close
// the port as often as it likes; while nobody has it open the device keeps
// serving, and what it sends then waits in the port for the next opener. With Options::line_rate the bytes in both
// directions take the time a real line at that rate needs. While the module
// erases flash (Options::sector_erase_ms per sector) it takes no bytes: up to
// 128 wait in its receive FIFO, the rest are lost (a fault event). The
// controller's commands pass through the same FIFO, so a "WRUN" sent during
// an erase acts when the erase is over.
//
// Unplugging (hangUp(), or Faults::hang_up_after_bytes) closes the
// pseudo-terminal: the tool's port sees a hang-up, as when a USB device is
// pulled, and the link (Options::link_path) goes. The record stays readable.
//
// Every accessor returns a copy taken under the Device's lock and may be
// called from any thread while it serves. Used by the tests and by the
// program pelorus-sim.
//
// Answers and values: see protocol.h (kSyncValue, kResponseValue, the error
// codes, kAck, kTestAnswer); the boot noise after "WPRG" is
// Controller::bootNoise().
#pragma once

#include "sim/records.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim {

class Device {
public:
    // Opens the pseudo-terminal; throws std::runtime_error, or
    // std::invalid_argument for options out of bounds (checkOptions).
    explicit Device(Options options = {});
    ~Device();                              // stops and joins
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const std::string& slavePath() const;
    void start();  // serve on a thread of its own
    void stop();   // idempotent
    // Unplugs the device now; idempotent. The serving ends.
    void hangUp();
    bool hungUp() const;

    // Thread-safe snapshots:
    std::vector<uint8_t> flash() const;                  // 4 MiB
    std::vector<std::vector<uint8_t>> packages() const;  // each received package block, unescaped, in order ("PROG" not included)
    std::vector<Event> events() const;
    std::vector<Request> requests() const;               // every ROM-loader request taken, in order
    std::vector<uint8_t> received() const;               // every byte that came from the tool, raw, in order
    int countDeviceCommand(const std::string& cmd) const;  // how many "WPRG" / "WRUN" / "PROG" arrived
    Mode mode() const;
    std::string faultText() const;                       // empty unless the interpreter faulted
    std::vector<uint8_t> ram(uint32_t address, uint32_t length) const;  // empty if outside RAM

    // Replaces flash bytes as they stand (set-up before a test, not a device operation).
    bool writeFlash(uint32_t offset, const std::vector<uint8_t>& bytes);

    // Waits until `condition` holds (checked after each batch the Device has
    // served) or `limit` has passed; returns the last result of `condition`.
    bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) const;

private:
    struct State;
    void serve();
    bool feedController(std::chrono::steady_clock::time_point now);  // under the lock; true if anything moved
    bool hangUpDue() const;                                           // under the lock
    void unplug();                                                    // on the serving thread, or before it starts
    void queueOutput(std::chrono::steady_clock::time_point cause);    // under the lock: the outbox onto the line

    std::unique_ptr<State> state_;
};

}  // namespace sim
