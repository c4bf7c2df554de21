// What the diagnostic terminal window tells the user, the same in both
// windows. %1 and %2 mark the places of the values; the functions fill them.
#pragma once

#include <string>

// Told once when the capture file cannot be created or written; %1 is the
// file, %2 the system's reason. The terminal goes on without the capture.
inline constexpr const char* kCaptureFailedMessage =
    "Не удаётся записать файл %1: %2\nТерминал работает без записи в файл.";
// Told once when the working folder cannot take "diag.txt" and the capture
// goes to the user's documents; %1 is the working folder ("программы" when
// the system cannot name it: it was removed), %2 the file.
inline constexpr const char* kCaptureMovedMessage =
    "В рабочей папке %1 нельзя записать diag.txt: терминал записывает всё принятое в %2.";
// Told when the device goes away while the terminal holds its port; %1 is
// the port. The port is closed then; the window keeps what it showed.
inline constexpr const char* kTerminalDeviceLostMessage =
    "Устройство на порту %1 отключилось: терминал закрыл порт.\nПодключите устройство и нажмите F1 ещё раз.";

std::string terminal_capture_failed_text(const std::string& file, const std::string& reason);
std::string terminal_capture_moved_text(const std::string& folder, const std::string& file);
std::string terminal_device_lost_text(const std::string& port);
