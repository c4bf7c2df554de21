// What the command line's batch says of its own course: Ctrl-C and the
// signals that end it, the devices stopped half-way, a device the watch left
// out, and what --watch waits for.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "devices/device_choice.h"
#include "devices/device_status.h"

// Ctrl-C: what the first one does (waiting for devices ends, `running`
// devices go on to their end), the devices the second one stops at their
// next safe point ("ttyACM0 (SN 1024)", ...), and the outcome of such a
// device when its process did not say what its copies hold (ended by force).
std::string first_interrupt_text(bool watching, size_t running);
std::string stopped_devices_text(const std::vector<DeviceStatus>& stopped);
inline constexpr const char* kInterruptedOutcome =
    "Прервано вторым Ctrl-C посреди работы: повторите её для этого устройства.";
// A request from outside to end (`signal`: "SIGTERM", "SIGHUP"): what the
// first Ctrl-C does, and nothing more however often it comes.
std::string ending_signal_text(const std::string& signal, bool watching, size_t running);

// A device the watch left out (replug_rule.h), on a line of its own:
// "ttyACM1 (SN 42): пропущено. <why>".
std::string skipped_device_line(const BatchDevice& device, const std::string& why);

// flash --watch: what it waits for, said once at its start.
inline constexpr const char* kWatchWaitingText =
    "Ожидание устройств Pelorus (USB 2184:0011): каждое подключённое обновляется один раз, снова — после "
    "переподключения. Ctrl-C — закончить.";
// flash --watch where devices coming cannot be seen (DeviceArrivals::
// unseen_reason(): no udev daemon), said at its start with what to do instead.
std::string watch_blind_text(const std::string& reason);
