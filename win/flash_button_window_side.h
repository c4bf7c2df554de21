// The flash button's side in the Windows window (window/flash_button.h):
// the port check on the serial component COM, the system's open-file
// dialog, the choices remembered in the registry, the bar PB_Upload and the
// stage line, and the packaged upload over the native port on the worker
// (its waits for "ASK106" block that thread, not the window); "Стоп" beside
// the button.
#pragma once

#include <windows.h>

#include "window/flash_button.h"

class TForm2;

class FlashButtonWindowSide : public FlashButtonSide {
public:
    explicit FlashButtonWindowSide(TForm2& form) : form_(form) {}

    void check_port(const std::string& port) override;
    std::optional<ChosenFile> choose_file(const FileFilter& filter) override;
    bool fast_update_chosen() override;
    bool module_check_chosen() override;
    void reset_progress() override;
    std::unique_ptr<UpdateFrontEnd> update_front_end(UpdateKind kind, uint32_t image_bytes) override;
    std::unique_ptr<PackagedLink> packaged_link(const std::string& port) override;
    bool packaged_link_on_worker() const override { return true; }
    UpdateStopButton* stop_button() override;

private:
    TForm2& form_;
};

// The system's open dialog over `owner`, for a firmware file; nothing when
// it was cancelled.
std::optional<ChosenFile> ChooseFirmwareFile(HWND owner, const FileFilter& filter);
// Opens and closes the form's serial component on `port` at 9600 baud: its
// error, which names the port, ends a command before any work.
void CheckPortOpens(TForm2& form, const std::string& port);

// The open dialog's filter as the system takes it: the caption, a zero, the
// patterns joined by ";", and two zeros.
std::wstring DialogFilter(const FileFilter& filter);
