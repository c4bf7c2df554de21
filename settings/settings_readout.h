// The settings readout: the module's stored settings fetched through its ROM
// loader, as the window's F5 and the command line's "settings" run it.
//
// read_module_settings sets the loader to the port at 9600 baud for the
// ESP8266, opens the session, writes AttachFlashFrame raw and reads its
// 12-byte answer (discarded), loads SettingsReaderProgram into RAM and lets
// the loader start it, reads the program's 1026-byte frame (start, the
// sector, end), takes the settings text (the sector up to its first zero
// byte, or all of it) and reads it as rows (settings_object.h). It closes
// the session in every case and sends no "WRUN": the module stays in the
// program's endless loop until the next "WPRG" or "WRUN" resets it.
//
// The readout stops at the first step that leaves nothing to read: a port
// that does not open, a module that does not synchronise, a RAM upload that
// fails, a reply that comes up short, the device gone (unplugged: noticed at
// once, not after the time-outs). Each outcome has one message for the
// user; the reasons are in the diagnostic log. Blocking (up to about twenty
// seconds for a silent module): the window runs it on its worker thread.
#pragma once

#include <string>
#include <vector>

#include "settings/settings_object.h"

// A FLASH_DOWNLOAD_BEGIN request with sizes and offset 0, already framed:
// it erases nothing.
inline constexpr int kAttachFlashFrameSize = 26;
extern const unsigned char AttachFlashFrame[kAttachFlashFrameSize];
inline constexpr int kAttachFlashAnswerSize = 12;

enum class SettingsReadoutStatus {
    Read,             // rows holds the settings
    PortUnavailable,  // the port did not open: busy (the terminal holds it) or absent
    NoAnswer,         // the ROM loader did not synchronise, or the program could not be loaded
    ReplyCut,         // the program's reply came up short
    NotAnObject,      // the stored text is not a JSON object
    DeviceLost,       // the device went away during the readout
};

struct SettingsReadout {
    SettingsReadoutStatus status = SettingsReadoutStatus::NoAnswer;
    std::string text;               // the settings text, once the whole reply has come
    std::vector<SettingsRow> rows;  // filled only for Read
    // For PortUnavailable: why the port did not open and what fixes it
    // (serialport_open_failure_text); for DeviceLost, that the device went
    // (serialport_device_lost_text); for NoAnswer from a module that never
    // answered, what to do (the flash button's advice). See
    // settings_readout_failure_text.
    std::string reason;
};

SettingsReadout read_module_settings(const std::string& port);

// What the program's whole reply (frame start, the sector, frame end) holds:
// Read with the settings text and its rows, NotAnObject with the text, or
// ReplyCut for fewer than 1026 bytes.
SettingsReadout settings_from_reply(const std::vector<unsigned char>& reply);

// What the user is told when no settings could be read; empty for Read.
const char* settings_readout_message(SettingsReadoutStatus status);
// The whole text for a readout that failed, `reason` being its reason (or
// one that replaces it): the message with the reason on the line after; a
// port that did not open has the port's own text alone, the one it has in
// every command.
std::string settings_readout_failure_text(SettingsReadoutStatus status, const std::string& reason);

// The texts the user is shown.
inline constexpr const char* kSettingsPortUnavailable =
    "Порт не открывается: он занят (например, открыт терминал) или устройство не подключено";
inline constexpr const char* kSettingsNoAnswer = "Модуль Wi-Fi не отвечает: настройки не прочитаны";
inline constexpr const char* kSettingsReplyCut = "Ответ модуля Wi-Fi оборвался: настройки не прочитаны";
inline constexpr const char* kSettingsNotAnObject = "Сохранённые настройки модуля не читаются: это не объект JSON";
inline constexpr const char* kSettingsDeviceLost = "Связь с устройством прервалась: настройки не прочитаны";
// Beside the progress bar while the readout waits for the module.
inline constexpr const char* kSettingsReadoutStage = "Чтение настроек: подключение к модулю…";
// The reason when the window's own terminal holds the port, which the
// system's list of holders would name as the window's program.
std::string settings_port_held_by_terminal_text(const std::string& port);
