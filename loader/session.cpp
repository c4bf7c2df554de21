/*
 * Keeps one connection to the module's ROM loader and the settings it is opened with. Opening
 * connects the port, then repeats resets and sync attempts until the loader answers; only then is
 * the session marked open, and later opens return at once. A port can stay connected without a
 * session, so the port and rate it was connected with are remembered beside the settings and
 * compared before it is reused. All calls share this state without a lock, so they must not
 * overlap.
 */
#include "loader/session.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "link/diag.h"
#include "link/serialport.h"
#include "loader/espcomm.h"
#include "loader/loader_failure.h"
#include "loader/progress.h"

namespace {

constexpr auto kAfterModeCommand = std::chrono::milliseconds(50);
constexpr auto kBeforeSyncAttempt = std::chrono::milliseconds(100);
constexpr int kResetCycles = 3;
constexpr int kAttemptsPerCycle = 3;
constexpr int kFollowUpAnswers = 7;

// Owns the characters espcomm_settings.port points to once a port has been set; changing this text
// without renewing that pointer could leave it dangling.
std::string port_text;
// Which port and rate the open native port was connected with, so that a
// port left open without a session is reused only when it is still the one
// the settings name.
std::string connected_port;
int32_t connected_baudrate = 0;

// Null or text without a leading number gives 0. The clamp matters where long is 64 bits; a 32-bit
// long is already limited by strtol.
int32_t toInt32(const char* text, int base) {
    long value = std::strtol(text ? text : "", nullptr, base);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Writes four bytes without the terminator, so the command must have at least four characters,
// then holds the caller for 50 ms.
void sendModeCommand(const char* command) {
    serialport_write_raw(reinterpret_cast<const unsigned char*>(command), 4);
    std::this_thread::sleep_for(kAfterModeCommand);
}

bool connectedToSettings() {
    return serialport_is_connected() && connected_port == port_text && connected_baudrate == espcomm_settings.baudrate;
}

// Connects the native port as the settings say; a port that is open already
// is reused if it is that port, otherwise closed first.
int connectPort() {
    if (connectedToSettings()) return 1;
    if (serialport_is_connected()) serialport_disconnect();
    if (!serialport_connect(port_text.c_str(), espcomm_settings.baudrate)) return 0;
    // Recorded only after a successful connect; values left from an earlier port do not count
    // while disconnected, since connectedToSettings checks the connection first.
    connected_port = port_text;
    connected_baudrate = espcomm_settings.baudrate;
    return 1;
}

// One attempt: the sync request must be answered, then seven more answers
// must follow, all with the sync value.
bool syncAttempt() {
    diag_log(DIAG_NOTICE, "trying to connect");
    std::this_thread::sleep_for(kBeforeSyncAttempt);
    // Bytes left from an earlier attempt are dropped so that they are not taken for answers to
    // this one.
    serialport_discard_input();
    espcomm_request.checksum = espcomm_xor_checksum(espcomm_sync_payload, LOADER_SYNC_PAYLOAD_SIZE);
    if (espcomm_send_command(LOADER_SYNC, espcomm_sync_payload, LOADER_SYNC_PAYLOAD_SIZE, 0) != LOADER_SYNC_VALUE)
        return false;
    // These answers are read without a new request; left unread, they could be taken for the reply
    // to the next command.
    for (int i = 0; i < kFollowUpAnswers; ++i)
        if (espcomm_send_command(RECEIVE_ONLY, nullptr, 0, 0) != LOADER_SYNC_VALUE) return false;
    return true;
}

}  // namespace

extern "C" {

LoaderSettings espcomm_settings = {"", 9600, 0, CHIP_ESP8266, 0};

const unsigned char espcomm_sync_payload[LOADER_SYNC_PAYLOAD_SIZE] = {
    0x07, 0x07, 0x12, 0x20, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55,
    0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55,
    0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55,
};

int espcomm_set_port(const char* port) {
    std::string text = port ? port : "";
    diag_log(DIAG_DETAIL, "setting port from %s to %s", port_text.c_str(), text.c_str());
    // The settings keep their own copy, so the caller's text may go.
    port_text = text;
    espcomm_settings.port = port_text.c_str();
    return 1;
}

int espcomm_set_baudrate(const char* text) {
    int32_t value = toInt32(text, 10);
    diag_log(DIAG_DETAIL, "setting baudrate from %i to %i", espcomm_settings.baudrate, value);
    espcomm_settings.baudrate = value;
    return 1;
}

int espcomm_set_address(const char* text) {
    // The signed clamp applies before the cast: "101000" gives 0x101000, "80000000" gives
    // 0x7FFFFFFF and "-1" gives 0xFFFFFFFF.
    uint32_t value = static_cast<uint32_t>(toInt32(text, 16));
    diag_log(DIAG_DETAIL, "setting address from 0x%08X to 0x%08X", espcomm_settings.address, value);
    espcomm_settings.address = value;
    return 1;
}

int espcomm_set_chip(const char* text) {
    const char* name = text ? text : "";
    diag_log(DIAG_DETAIL, "setting chip to %s", name);
    if (std::strcmp(name, "esp8266") == 0 || std::strcmp(name, "8266") == 0) {
        espcomm_settings.chip = CHIP_ESP8266;
        return 1;
    }
    if (std::strcmp(name, "esp32") == 0 || std::strcmp(name, "32") == 0) {
        espcomm_settings.chip = CHIP_ESP32;
        return 1;
    }
    // The chip chosen before stays in the settings.
    diag_log(DIAG_ERROR, "unknown chip: %s", name);
    return 0;
}

void espcomm_send_WPRG(void) { sendModeCommand("WPRG"); }

void espcomm_send_WRUN(void) { sendModeCommand("WRUN"); }

// Makes at most 9 attempts and leaves session_open to espcomm_open. espcomm_syncing is raised for
// the whole search and must be lowered on both ways out.
int espcomm_sync(void) {
    espcomm_syncing = 1;
    if (LoaderProgress* progress = espcomm_progress()) progress->phase(LoaderPhase::Connecting);
    // A device that has gone answers no attempt: the rest are not made.
    for (int cycle = 0; cycle < kResetCycles && !serialport_device_lost(); ++cycle) {
        diag_log(DIAG_NOTICE, "resetting board");
        espcomm_send_WPRG();
        for (int attempt = 0; attempt < kAttemptsPerCycle && !serialport_device_lost(); ++attempt) {
            if (syncAttempt()) {
                espcomm_syncing = 0;
                return 1;
            }
        }
    }
    espcomm_syncing = 0;
    diag_log(DIAG_WARNING, "espcomm_sync failed");
    // Reached also when the loops ended early because the device was lost.
    loader_failure_note(LoaderFailureKind::NoSync);
    return 0;
}

int espcomm_open(void) {
    if (espcomm_settings.session_open) return 1;
    if (!connectPort()) return 0;
    diag_log(DIAG_NOTICE, "opening bootloader");
    // On failure the port stays connected, so the next open with the same settings goes straight
    // to syncing.
    if (!espcomm_sync()) return 0;
    espcomm_settings.session_open = 1;
    return 1;
}

int espcomm_restart_loader(void) {
    diag_log(DIAG_NOTICE, "restarting bootloader");
    // Without this espcomm_open would return at once and send no "WPRG".
    espcomm_settings.session_open = 0;
    return espcomm_open();
}

void espcomm_close(void) {
    diag_log(DIAG_NOTICE, "closing bootloader");
    // No "WRUN" is sent here: a caller that wants the firmware running calls espcomm_reset first,
    // as doing so afterwards would connect the port again.
    serialport_disconnect();
    espcomm_settings.session_open = 0;
}

int espcomm_reset(void) {
    diag_log(DIAG_DETAIL, "espcomm_reset");
    if (!espcomm_settings.session_open && !connectedToSettings()) {
        diag_log(DIAG_DETAIL, "espcomm_reset: opening port");
        if (!connectPort()) {
            diag_log(DIAG_ERROR, "espcomm_reset: failed to open port");
            return 0;
        }
    }
    espcomm_send_WRUN();
    // Says that the port was available for the command, not that the module answered it.
    return 1;
}

}  // extern "C"
