// The several-devices window's words (devices_window.h), the same in both
// windows: its captions, what its rows say, and the texts made from counts.
#pragma once

#include <cstddef>
#include <string>

inline constexpr const char* kFlashAllChoice = "Прошить все подключённые…";
inline constexpr const char* kDevicesWindowTitle = "Прошивка всех подключённых устройств";
inline constexpr const char* kChooseFileCaption = "Файл…";
inline constexpr const char* kNoFileChosen = "Файл не выбран";
inline constexpr const char* kStartCaption = "Начать";
inline constexpr const char* kRetryCaption = "Повторить";
inline constexpr const char* kStopCaption = "Стоп";
inline constexpr const char* kWatchCaption = "Прошивать подключаемые устройства";
inline constexpr const char* kTypedPortCaption = "Порт:";
inline constexpr const char* kAddPortCaption = "Добавить";
// The columns; "Стоп" has a button in each row and no title.
inline constexpr const char* kDeviceColumnTitles[] = {"Порт", "Серийный номер", "Ход", "Состояние", "Время", "", "Итог"};
enum DeviceColumn : int { kPortColumn, kSerialColumn, kBarColumn, kStateColumn, kTimeColumn, kStopColumn, kOutcomeColumn };
// The state of a device listed but not (yet) updated in this window, and of
// one the watch left out.
inline constexpr const char* kWaitingState = "ожидание";
inline constexpr const char* kSkippedState = "пропущено";
// "Начать" found no device.
inline constexpr const char* kNoDevicesToFlash =
    "Не найдено ни одного устройства Pelorus (USB 2184:0011): подключите устройства и нажмите «Начать» снова.";
// "Добавить" with nothing typed.
inline constexpr const char* kNoPortTyped =
    "Впишите порт устройства в поле «Порт:» (имя из списка портов или путь) и нажмите «Добавить».";
// The outcome of an update stopped by its row's "Стоп".
inline constexpr const char* kStoppedByButtonOutcome =
    "Остановлено кнопкой «Стоп» посреди работы: повторите её для этого устройства.";
// The window closed while its box was checked.
inline constexpr const char* kWatchEndedByClosing =
    "«Прошивать подключаемые устройства» выключено: новые устройства больше не принимаются.";

// Once updates have ended and none runs: "Успешно 2 из 3 устройств. Не
// прошито 1 — «Повторить» обновит снова только не прошитые." (`ended`
// updates, the latest of each row, `succeeded` of them).
std::string devices_summary_text(size_t succeeded, size_t ended);

// The window closed while `running` devices are updated.
std::string devices_close_refusal(size_t running);

// The box cannot follow devices coming (DeviceArrivals::unseen_reason()).
std::string watch_unseen_note(const std::string& reason);

// The arrival source broke down while the box was checked.
std::string watch_broken_text(const std::string& error);
