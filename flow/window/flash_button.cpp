#include "flow/window/flash_button.h"

#include "flow/fast_update.h"
#include "flow/flash_texts.h"
#include "flow/image_kind.h"
#include "flow/image_store.h"
#include "flow/window/command_gate.h"
#include "flow/window/flash_record.h"
#include "flow/window/window_side.h"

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

bool is_regular_file(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(utf8_path(path), error);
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
           result == RawUpdateResult::VerifyFailed;
}

// False when the bar is to stay as it is; `row` gets the way, the outcome,
// the message and the time.
bool flash_raw(WindowSide& window, FlashButtonSide& side, const std::string& port, const ChosenFile& file,
               UpdateRecordRow& row) {
    side.reset_progress();
    const bool fast = side.fast_update_chosen();
    const RawUpdateVerify verify = side.module_check_chosen() ? RawUpdateVerify::On : RawUpdateVerify::Off;
    const std::unique_ptr<UpdateFrontEnd> shown =
        side.update_front_end(fast ? UpdateKind::Fast : UpdateKind::Raw, file_size_clamped(file.path));
    MessageKept front_end(*shown);
    RawUpdateResult result = RawUpdateResult::Refused;
    window.run_on_worker([&] {
        result = fast ? run_fast_update(port, file.path, front_end)
                      : run_raw_update_kept(port, file.path, front_end, verify);
    });
    row.way = !fast ? UpdateWay::Normal : fast_update_way();
    row.outcome = update_outcome(result);
    row.message = front_end.first();
    row.seconds = front_end.seconds();
    return !keeps_the_bar(result);
}

void flash_packaged(WindowSide& window, FlashButtonSide& side, const std::string& port, const ChosenFile& file,
                    UpdateRecordRow& row) {
    side.reset_progress();
    const auto began = std::chrono::steady_clock::now();
    const std::unique_ptr<PackagedLink> link = side.packaged_link(port);
    const std::unique_ptr<UpdateFrontEnd> front_end = side.update_front_end(UpdateKind::Packaged, 0);
    // Whatever the outcome, the port is free again when the command ends
    // (also when the link throws): a following F5, F1 or update finds it so.
    struct CloseAtEnd {
        PackagedLink& link;
        ~CloseAtEnd() { link.close(); }
    } close_at_end{*link};
    // The file is read on the worker: a slow disk must not freeze the window.
    PackagedRegion region;
    window.run_on_worker([&] { region = ReadPackagedRegion(file.path, *front_end); });
    int result = region.refusal;
    if (result == kPackagedSent) {
        if (side.packaged_link_on_worker())
            window.run_on_worker([&] { result = SendPackagedRegion(*link, *front_end, region); });
        else
            result = SendPackagedRegion(*link, *front_end, region);
    }
    const std::string lost = link->deviceLostText();
    link->close();
    row.way = UpdateWay::Package;
    row.outcome = result == kPackagedSent ? UpdateOutcome::Success : UpdateOutcome::Failed;
    row.message = PackagedOutcomeText(result, lost);
    row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // A positive code is a failure (its ERROR= line).
    if (result > 0)
        window.show_failure(row.message);
    else
        window.show_message(row.message);
}

}  // namespace

void run_flash_button(WindowSide& window, FlashButtonSide& side, CommandGate& gate, FlashRecord* record) {
    const CommandGate::Claim claim = gate.try_claim();
    if (!claim)
        return;

    const std::string port = window.selected_port();
    side.check_port(port);

    if (const std::optional<ChosenFile> file = side.choose_file(firmware_file_filter())) {
        if (!is_regular_file(file->path)) {
            window.show_failure(file_not_found_message(file->name));
            return;
        }
        const ImageKind kind = image_kind(file->name);
        if (kind == ImageKind::Other) {
            window.show_failure(not_an_image_message(file->name));
            return;
        }
        // The record's file is looked at on the worker: a locked one is
        // waited for a moment.
        std::string problem;
        if (record) {
            window.run_on_worker([&] { problem = record->problem(); });
            record->tell(window, problem);
        }
        UpdateRecordRow row;
        row.when = std::time(nullptr);
        row.port = port;
        row.serial = record ? record->serial() : "";
        row.image = file->name;
        const auto record_row = [&] {
            if (!record)
                return;
            window.run_on_worker([&] {
                fill_image_facts(row, file->path);
                problem = record->append(row);
            });
            record->tell(window, problem);
        };
        bool keep_bar = false;
        try {
            keep_bar = kind == ImageKind::Raw ? !flash_raw(window, side, port, *file, row)
                                              : (flash_packaged(window, side, port, *file, row), false);
        } catch (const std::exception& error) {
            // A serial component that throws ends the update as a failure:
            // it is on record all the same, then the window tells it as any
            // error of its own.
            row.way = kind == ImageKind::Raw ? (side.fast_update_chosen() ? fast_update_way() : UpdateWay::Normal)
                                             : UpdateWay::Package;
            row.outcome = UpdateOutcome::Failed;
            row.message = error.what();
            row.seconds = std::difftime(std::time(nullptr), row.when);
            record_row();
            throw;
        }
        record_row();
        if (keep_bar)
            return;
    }
    side.reset_progress();
}
