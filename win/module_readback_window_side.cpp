/*
 * Connects the read-back flow to the main window's controls: the port check, the save dialog, the
 * progress bar and the stage label. The form is held by reference and must outlive this object.
 */
#include "win/module_readback_window_side.h"

#include <commctrl.h>
#include <commdlg.h>

#include "link/wide_text.h"
#include "win/com_port.h"
#include "win/flash_button_window_side.h"
#include "win/main_form.h"
#include "win/window_front_end.h"

void ModuleReadbackWindowSide::check_port(const std::string& port) { CheckPortOpens(form_, port); }

std::optional<ChosenFile> ModuleReadbackWindowSide::choose_save_file(const FileFilter& filter,
                                                                     const std::string& suggested) {
    const std::wstring filter_text = DialogFilter(filter);
    // The dialog reads the suggested name from this buffer and writes the chosen path back into
    // it. The zero fill ends the copied name.
    std::wstring file(32768, L'\0');
    const std::wstring name = wide_from_utf8(suggested);
    std::copy(name.begin(), name.end(), file.begin());
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = form_.Handle();
    dialog.lpstrFilter = filter_text.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrDefExt = L"bin";
    // The current folder stays where the program started, as with the open dialog.
    dialog.Flags = OFN_ENABLESIZING | OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
    // Cancelling and a dialog error both return zero, so both come back as no file.
    if (!::GetSaveFileNameW(&dialog)) return std::nullopt;
    // Cuts the 32768-character buffer down to the path before its first null.
    file.resize(wcslen(file.c_str()));
    const std::string chosen = utf8_from_wide(file.c_str());
    return ChosenFile{chosen, chosen};
}

void ModuleReadbackWindowSide::reset_progress() { ::SendMessageW(form_.PB_Upload, PBM_SETPOS, 0, 0); }

std::unique_ptr<UpdateFrontEnd> ModuleReadbackWindowSide::update_front_end(UpdateKind kind, uint32_t image_bytes) {
    return std::make_unique<WindowFrontEnd>(form_.PB_Upload, form_.Stage, kind, image_bytes);
}
