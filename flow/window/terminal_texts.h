// What the diagnostic terminal window tells the user, the same in both
// windows. %1 and %2 mark the places of the values; the functions fill them.
#pragma once

#include <string>

// Told once when the capture file cannot be created or written; %1 is the
// file, %2 the system's reason. The terminal goes on without the capture.
inline constexpr const char* kCaptureFailedMessage =
    "Не удаётся записать файл %1: %2\nТерминал работает без записи в файл.";
// Told when the device goes away while the terminal holds its port; %1 is
// the port. The port is closed then; the window keeps what it showed.
inline constexpr const char* kTerminalDeviceLostMessage =
    "Устройство на порту %1 отключилось: терминал закрыл порт.\nПодключите устройство и нажмите F1 ещё раз.";

std::string terminal_capture_failed_text(const std::string& file, const std::string& reason);
std::string terminal_device_lost_text(const std::string& port);
