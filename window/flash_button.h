// The flash button of the main window, the same in both windows:
//
//   1. claim the command gate (nothing happens while another command runs);
//   2. the port check: the front end opens the selected port and closes it
//      again; its error ends the command before the dialog (thrown through);
//   3. the file dialog with firmware_file_filter(); cancelled: the bar is reset;
//   4. a name that is no regular file: "Файл не найден"; a name that ends
//      neither in .bin nor .rom (any case): not_an_image_message;
//   5. .bin: the bar to 0, then the normal update (with the check on the
//      module when chosen) or the fast one when chosen, on the worker; a
//      failed copy or copies that did not check out leave the bar where the
//      update stopped, every other outcome resets it (the update's own
//      messages say how it went);
//   6. .rom: the bar to 0, the package's region read on the worker, sent
//      through the front end's packaged link (on the worker or on the
//      user-interface thread, as the link needs), the port closed, then one
//      message: PackagedOutcomeText with the device-lost reason; the bar is
//      reset after it.
//   While either update runs "Стоп" shows beside the button; a stop leaves
//   the bar where the update stopped, and its message is no failure.
#pragma once

#include "update/packaged_upload.h"
#include "window/chosen_file.h"
#include "window/file_filter.h"
#include "update/update_stage.h"
#include "loader/raw_update.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CommandGate;
class UpdateStopButton;
class FlashRecord;
class WindowSide;

// The flash button's side in a window.
class FlashButtonSide {
public:
    virtual ~FlashButtonSide() = default;

    // Opens `port` at 9600 baud the way the packaged upload will, and closes
    // it again. Throws the window's own error (its text names the port) when
    // it does not open; the flow lets it through.
    virtual void check_port(const std::string& port) = 0;

    // The file dialog; nothing when it was cancelled.
    virtual std::optional<ChosenFile> choose_file(const FileFilter& filter) = 0;

    // The user's choices in the button's menu.
    virtual bool fast_update_chosen() = 0;
    virtual bool module_check_chosen() = 0;

    // Puts the progress bar back to 0.
    virtual void reset_progress() = 0;

    // The bar and the stage line for one update, usable from the worker
    // (messages wait for the user on the user-interface thread, progress is
    // posted there in order). `image_bytes`: the raw image's size, 0 for a
    // package.
    virtual std::unique_ptr<UpdateFrontEnd> update_front_end(UpdateKind kind, uint32_t image_bytes) = 0;

    // The serial side of a packaged upload to `port`, closed. Its calls run
    // on the worker when packaged_link_on_worker() (a native port of link/),
    // else on the user-interface thread (a component whose waits run the
    // event loop).
    virtual std::unique_ptr<PackagedLink> packaged_link(const std::string& port) = 0;
    virtual bool packaged_link_on_worker() const = 0;

    // "Стоп" beside the button (update_stop_button.h); none: no stop.
    virtual UpdateStopButton* stop_button() { return nullptr; }
};

// Runs the whole sequence above; returns when the command has ended. With a
// record, every update started (steps 5 and 6) gets its row there
// (flash_record.h), written on the worker as soon as the outcome is known
// (before its message box); what the record has to tell comes after the
// update.
void run_flash_button(WindowSide& window, FlashButtonSide& side, CommandGate& gate, FlashRecord* record = nullptr);
