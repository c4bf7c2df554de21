/*
 * Runs two commands on the selected port: one identifies the module, the other picks an earlier
 * image and writes it. Both claim the gate, check the port on the calling thread, then give the
 * device work to the worker and wait for it, since the locals it fills are read right after. The
 * second uses the worker twice, first to choose and then to update, and only the update gets a
 * record row.
 */
#include "window/module_commands.h"

#include <ctime>
#include <optional>

#include "kept/recorded_update.h"
#include "update/fast_update.h"
#include "update/module_identity.h"
#include "update/previous_update.h"
#include "window/command_gate.h"
#include "window/flash_record.h"
#include "window/last_chosen_image.h"
#include "window/update_stop_button.h"
#include "window/window_side.h"

void run_identify_command(WindowSide& window, FlashButtonSide& side, CommandGate& gate) {
    const CommandGate::Claim claim = gate.try_claim();
    if (!claim) return;
    const std::string port = window.selected_port();
    side.check_port(port);
    std::vector<std::string> folders;
    // With no image chosen yet the list stays empty rather than holding an empty path.
    if (const std::string folder = last_chosen_image_folder(); !folder.empty()) folders.push_back(folder);
    side.reset_progress();
    const std::unique_ptr<UpdateFrontEnd> front_end = side.update_front_end(UpdateKind::Fast, 0);
    ModuleIdentity identity;
    IdentifyResult result = IdentifyResult::NoSession;
    window.run_on_worker([&] { result = run_identify(port, folders, *front_end, identity); });
    side.reset_progress();
    if (result == IdentifyResult::Answered) window.show_message(identity_text(identity));
}

void run_previous_command(WindowSide& window, FlashButtonSide& side, CommandGate& gate, FlashRecord* record) {
    const CommandGate::Claim claim = gate.try_claim();
    if (!claim) return;
    const std::string port = window.selected_port();
    side.check_port(port);
    const std::string serial = record ? record->serial() : "";
    // Without a record the default path still serves the choice, though no row is written later.
    const std::string record_path = record ? record->path() : default_record_path();
    side.reset_progress();
    std::optional<PreviousImage> chosen;
    {
        // The block ends this front end before the update creates its own.
        const std::unique_ptr<UpdateFrontEnd> asking = side.update_front_end(UpdateKind::Fast, 0);
        window.run_on_worker([&] { chosen = choose_previous_image(port, serial, record_path, *asking); });
    }
    side.reset_progress();
    // No choice ends the command here, before a row is begun.
    if (!chosen) return;

    UpdateRecordRow start;
    start.when = std::time(nullptr);
    start.port = port;
    start.serial = serial;
    start.image = chosen->name;
    std::string notice;
    const std::unique_ptr<UpdateFrontEnd> shown = side.update_front_end(UpdateKind::Fast, 0);
    // The writer holds notice by reference, so notice has to be declared before front_end to
    // outlive it.
    RecordedUpdate front_end(*shown, start, [] { return fast_update_way(); },
                             record ? RecordedUpdate::Write([record, &notice](const UpdateRecordRow& row) {
                                 notice = record->append(row);
                             })
                                    : RecordedUpdate::Write());
    RawUpdateResult result = RawUpdateResult::Refused;
    // An update like the button's: "Стоп" and Esc stop it at a safe point.
    const StopButtonWhileRunning stop(side.stop_button());
    // finish gets the outcome on the worker, which keeps the row's file work off the window's
    // thread.
    window.run_on_worker([&] {
        result = run_previous_update(port, *chosen, front_end);
        front_end.finish(update_outcome(result));
    });
    FlashRecord::tell(window, notice);
    // As after an update from the button: a failed write leaves the bar where it stopped.
    if (result != RawUpdateResult::FirstCopyFailed && result != RawUpdateResult::SecondCopyFailed &&
        result != RawUpdateResult::VerifyFailed && result != RawUpdateResult::Stopped)
        side.reset_progress();
}
