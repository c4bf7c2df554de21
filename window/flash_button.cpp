#include "window/flash_button.h"

#include "update/fast_update.h"
#include "update/image_kind.h"
#include "kept/image_store.h"
#include "kept/recorded_update.h"
#include "window/command_gate.h"
#include "window/flash_record.h"
#include "window/last_chosen_image.h"
#include "window/update_stop_button.h"
#include "window/window_side.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace {

// The chosen path is UTF-8, as link/ opens it. A path made from plain char
// text would be read in Windows' ANSI code page there and miss a file in a
// Cyrillic folder; made from char8_t text it is UTF-8 everywhere.
std::filesystem::path utf8_path(const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

uint32_t file_size_clamped(const std::string& path) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(utf8_path(path), error);
    return error ? 0 : static_cast<uint32_t>(std::min<uintmax_t>(size, UINT32_MAX));
}

// A failed copy, or copies that did not check out, leave the bar where the
// upload stopped: it shows how far the update came.
bool keeps_the_bar(RawUpdateResult result) {
    return result == RawUpdateResult::FirstCopyFailed || result == RawUpdateResult::SecondCopyFailed ||
           result == RawUpdateResult::VerifyFailed || result == RawUpdateResult::Stopped;
}

// Writes a row on the thread the update runs on (never the window's):
// what it tells is kept for after the update.
RecordedUpdate::Write rowWriter(FlashRecord* record, std::string& notice) {
    if (!record) return {};
    return [record, &notice](const UpdateRecordRow& row) { notice = record->append(row); };
}

// False when the bar is to stay as it is. The row is written when the
// outcome is known, before the message that tells it.
bool flash_raw(WindowSide& window, FlashButtonSide& side, const std::string& port, const ChosenFile& file,
               const UpdateRecordRow& start, FlashRecord* record, std::string& notice) {
    side.reset_progress();
    const bool fast = side.fast_update_chosen();
    const RawUpdateVerify verify = side.module_check_chosen() ? RawUpdateVerify::On : RawUpdateVerify::Off;
    const std::unique_ptr<UpdateFrontEnd> shown =
        side.update_front_end(fast ? UpdateKind::Fast : UpdateKind::Raw, file_size_clamped(file.path));
    RecordedUpdate front_end(
        *shown, start, [fast] { return fast ? fast_update_way() : UpdateWay::Normal; }, rowWriter(record, notice));
    RawUpdateResult result = RawUpdateResult::Refused;
    const StopButtonWhileRunning stop(side.stop_button());
    window.run_on_worker([&] {
        result = fast ? run_fast_update(port, file.path, front_end)
                      : run_raw_update_kept(port, file.path, front_end, verify);
        front_end.finish(update_outcome(result));
    });
    return !keeps_the_bar(result);
}

// A package whose "PROG" was answered had blocks go to the device.
bool sent_blocks(int code, const PackagedReach& reach) {
    return code == kPackagedSent || code == kPackagedNoBlockAck || (code == kPackagedStopped && reach.taken > 0);
}

void flash_packaged(WindowSide& window, FlashButtonSide& side, const std::string& port, const ChosenFile& file,
                    const UpdateRecordRow& start, FlashRecord* record, std::string& notice) {
    side.reset_progress();
    const std::unique_ptr<PackagedLink> link = side.packaged_link(port);
    const std::unique_ptr<UpdateFrontEnd> shown = side.update_front_end(UpdateKind::Packaged, 0);
    // Its refusal and its outcome are two messages: the row waits for both.
    RecordedUpdate recorded(
        *shown, start, [] { return UpdateWay::Package; }, rowWriter(record, notice), RecordedUpdate::When::AtFinish);
    // Whatever the outcome, the port is free again when the command ends
    // (also when the link throws): a following F5, F1 or update finds it so.
    struct CloseAtEnd {
        PackagedLink& link;
        ~CloseAtEnd() { link.close(); }
    } close_at_end{*link};
    // The row's file work on the worker; without a record there is none.
    const auto finish_row = [&](UpdateOutcome outcome, const std::string& message) {
        if (record)
            window.run_on_worker([&] { recorded.finish(outcome, message); });
        else
            recorded.finish(outcome, message);
    };
    int result = kPackagedUnreadable;
    PackagedReach reach;
    std::optional<StopButtonWhileRunning> stop;
    try {
        // The file is read on the worker: a slow disk must not freeze the window.
        PackagedRegion region;
        window.run_on_worker([&] { region = ReadPackagedRegion(file.path, recorded); });
        result = region.refusal;
        if (result == kPackagedSent) {
            stop.emplace(side.stop_button());
            if (side.packaged_link_on_worker())
                window.run_on_worker([&] { result = SendPackagedRegion(*link, recorded, region, &reach); });
            else
                result = SendPackagedRegion(*link, recorded, region, &reach);
        }
    } catch (const std::exception& error) {
        // A serial component that throws ends the update as a failure: it
        // is on record all the same, then the window tells it as any error
        // of its own.
        finish_row(UpdateOutcome::Failed, error.what());
        FlashRecord::tell(window, notice);
        throw;
    }
    stop.reset();
    const std::string lost = link->deviceLostText();
    link->close();
    const std::string message = PackagedOutcomeText(result, lost, reach);
    const UpdateOutcome outcome = result == kPackagedSent      ? UpdateOutcome::Success
                                  : result == kPackagedStopped ? UpdateOutcome::Stopped
                                                               : UpdateOutcome::Failed;
    recorded.known(outcome, sent_blocks(result, reach) ? UpdateWay::Package : UpdateWay::Nothing);
    // The row before the box: the box waits for the user.
    finish_row(outcome, message);
    // A positive code is a failure (its ERROR= line); a stop is none.
    if (result > 0 && result != kPackagedStopped)
        window.show_failure(message);
    else
        window.show_message(message);
}

}  // namespace

void run_flash_button(WindowSide& window, FlashButtonSide& side, CommandGate& gate, FlashRecord* record) {
    const CommandGate::Claim claim = gate.try_claim();
    if (!claim)
        return;

    const std::string port = window.selected_port();
    side.check_port(port);

    if (const std::optional<ChosenFile> file = side.choose_file(firmware_file_filter())) {
        if (const std::string refusal = chosen_file_refusal(*file); !refusal.empty()) {
            window.show_failure(refusal);
            return;
        }
        remember_chosen_image(file->path);
        const ImageKind kind = image_kind(file->name);
        UpdateRecordRow start;
        start.when = std::time(nullptr);
        start.port = port;
        start.serial = record ? record->serial() : "";
        start.image = file->name;
        // What the record tells is told after the update: no box holds one up.
        std::string notice;
        const bool keep_bar = kind == ImageKind::Raw
                                  ? !flash_raw(window, side, port, *file, start, record, notice)
                                  : (flash_packaged(window, side, port, *file, start, record, notice), false);
        FlashRecord::tell(window, notice);
        if (keep_bar)
            return;
    }
    side.reset_progress();
}
