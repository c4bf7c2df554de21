/*
 * Fetches the module's settings sector by running a small program in its RAM and turns the reply
 * into rows. read_module_settings selects port, speed and chip, clears the failure records and
 * lets readReply go through open, attach, upload and receive, each step relying on the ones
 * before. The reasons for a failure are gathered before the port is closed, and only a complete
 * reply goes on to settings_from_reply, which needs no port. The last functions turn a status and
 * its reason into the user's text.
 */
#include "settings/settings_readout.h"

#include <algorithm>

#include "link/serialport.h"
#include "link/slip.h"
#include "loader/loader_failure.h"
#include "loader/ram_upload.h"
#include "loader/session.h"
#include "loader/settings_reader_program.h"

const unsigned char AttachFlashFrame[kAttachFlashFrameSize] = {
    0xC0,                    // frame start
    0x00, 0x02,              // request, FLASH_DOWNLOAD_BEGIN
    0x10, 0x00,              // payload size 16
    0x00, 0x00, 0x00, 0x00,  // checksum field
    0x00, 0x00, 0x00, 0x00,  // erase size 0
    0x00, 0x00, 0x00, 0x00,  // block count 0
    0x00, 0x04, 0x00, 0x00,  // block size 1024
    0x00, 0x00, 0x00, 0x00,  // flash offset 0
    0xC0,                    // frame end
};

namespace {

// Returns at the first step whose failure is checked. The attach answer goes into the same buffer
// and is overwritten by the program's reply, so reply must already hold SETTINGS_READER_REPLY_SIZE
// bytes on entry.
SettingsReadoutStatus readReply(std::vector<unsigned char>& reply) {
    const int opened = espcomm_open();
    if (!opened)
        // A failed synchronisation leaves the port open; a port that did not
        // open leaves nothing.
        return serialport_is_connected() ? SettingsReadoutStatus::NoAnswer : SettingsReadoutStatus::PortUnavailable;

    serialport_write_raw(AttachFlashFrame, kAttachFlashFrameSize);
    // The answer to the attach frame is read and dropped; a missing one
    // shows up in the RAM upload that follows.
    serialport_receive_unescaped(reply.data(), kAttachFlashAnswerSize);

    if (!espcomm_upload_mem_to_RAM(SettingsReaderProgram, SETTINGS_READER_PROGRAM_SIZE, SETTINGS_READER_LOAD_ADDRESS,
                                   SETTINGS_READER_ENTRY_ADDRESS))
        return SettingsReadoutStatus::NoAnswer;
    if (serialport_receive_unescaped(reply.data(), SETTINGS_READER_REPLY_SIZE) != SETTINGS_READER_REPLY_SIZE)
        return SettingsReadoutStatus::ReplyCut;
    return SettingsReadoutStatus::Read;
}

}  // namespace

SettingsReadout read_module_settings(const std::string& port) {
    espcomm_set_port(port.c_str());
    espcomm_set_baudrate("9600");
    espcomm_set_chip("esp8266");

    SettingsReadout result;
    // Cleared before the port is opened, so that the reasons read below belong to this run and not
    // to an earlier one.
    serialport_forget_open_failure();
    loader_failure_clear();
    std::vector<unsigned char> reply(SETTINGS_READER_REPLY_SIZE);
    result.status = readReply(reply);
    // A lost device first shows up as some failed step, such as NoAnswer or ReplyCut, so the loss
    // is asked for afterwards and replaces that status.
    if (result.status != SettingsReadoutStatus::Read && serialport_device_lost()) {
        result.status = SettingsReadoutStatus::DeviceLost;
        result.reason = serialport_device_lost_text();
    }
    if (result.status == SettingsReadoutStatus::PortUnavailable) result.reason = serialport_open_failure_text();
    // A module that never answered: what the flash button advises for it.
    if (result.status == SettingsReadoutStatus::NoAnswer && loader_failure().kind == LoaderFailureKind::NoSync)
        result.reason = loader_failure_reason(loader_failure(), 0);
    espcomm_close();
    if (result.status != SettingsReadoutStatus::Read)
        return result;
    // The vector has its full size from the start, so the size check in settings_from_reply cannot
    // notice a short read; readReply has already compared the received count.
    return settings_from_reply(reply);
}

SettingsReadout settings_from_reply(const std::vector<unsigned char>& reply) {
    SettingsReadout result;
    // Stands for the early return only; a reply of full size ends as Read or NotAnObject.
    result.status = SettingsReadoutStatus::ReplyCut;
    if (reply.size() < SETTINGS_READER_REPLY_SIZE)
        return result;
    // The sector follows the frame start; the frame's end byte is not checked.
    const auto sector = reply.begin() + 1;
    const auto end = std::find(sector, sector + SETTINGS_SECTOR_SIZE, 0);
    result.text.assign(sector, end);
    if (auto rows = parse_settings_object(result.text)) {
        result.status = SettingsReadoutStatus::Read;
        result.rows = std::move(*rows);
    } else {
        result.status = SettingsReadoutStatus::NotAnObject;
    }
    return result;
}

const char* settings_readout_message(SettingsReadoutStatus status) {
    switch (status) {
    case SettingsReadoutStatus::Read: return "";
    case SettingsReadoutStatus::PortUnavailable: return kSettingsPortUnavailable;
    case SettingsReadoutStatus::NoAnswer: return kSettingsNoAnswer;
    case SettingsReadoutStatus::ReplyCut: return kSettingsReplyCut;
    case SettingsReadoutStatus::NotAnObject: return kSettingsNotAnObject;
    case SettingsReadoutStatus::DeviceLost: return kSettingsDeviceLost;
    }
    // Reached only by a value outside the enumeration. Without a default label the compiler can
    // warn when a new status has no case.
    return "";
}

std::string settings_readout_failure_text(SettingsReadoutStatus status, const std::string& reason) {
    if (status == SettingsReadoutStatus::PortUnavailable && !reason.empty())
        return reason;
    const std::string message = settings_readout_message(status);
    return reason.empty() ? message : message + "\n" + reason;
}

std::string settings_port_held_by_terminal_text(const std::string& port) {
    return "Порт " + port + " занят терминалом этого окна (F1): закройте окно терминала и повторите.";
}
