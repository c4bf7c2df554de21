/*
 * Connects the flash command to the main form's controls, serial component and dialogs. Most
 * methods only pass the form's own objects on, so the form must outlive this object and whatever
 * front end it hands out. The port is held by one owner at a time: the check closes it again, and
 * the component closes it before the packaged link is made.
 */
#include "win/flash_button_window_side.h"

#include <commctrl.h>
#include <commdlg.h>

#include "update/native_packaged_link.h"
#include "link/wide_text.h"
#include "win/com_port.h"
#include "win/main_form.h"
#include "win/remembered_choice.h"
#include "win/window_front_end.h"

// The zeros are part of the text: caption "Firmware" with *.bin and *.hex gives Firmware, zero,
// *.bin;*.hex, zero, zero. They are added as single characters, because an appended literal would
// end at its first zero.
std::wstring DialogFilter(const FileFilter& filter) {
    std::wstring text = wide_from_utf8(filter.caption);
    text += L'\0';
    for (size_t i = 0; i < filter.patterns.size(); ++i) {
        if (i > 0) text += L';';
        text += wide_from_utf8(filter.patterns[i]);
    }
    text += L'\0';
    text += L'\0';
    return text;
}

void CheckPortOpens(TForm2& form, const std::string& port) {
    ComPort& com = *form.COM;
    // Closed first, so that the new name and rate do not meet a port still open from earlier use.
    com.Close();
    com.SetDeviceName(port);
    com.SetBaudrate(9600);
    com.Open();
    com.Close();
}

void FlashButtonWindowSide::check_port(const std::string& port) { CheckPortOpens(form_, port); }

std::optional<ChosenFile> FlashButtonWindowSide::choose_file(const FileFilter& filter) {
    return ChooseFirmwareFile(form_.Handle(), filter);
}

std::optional<ChosenFile> ChooseFirmwareFile(HWND owner, const FileFilter& filter) {
    const std::wstring filter_text = DialogFilter(filter);
    // All zeros, so the dialog opens with no file name filled in; the size is counted in
    // characters, as nMaxFile expects.
    std::wstring file(32768, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter_text.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    // The current folder stays where the program started: the terminal
    // captures to diag.txt there, as the Qt window does.
    dialog.Flags = OFN_ENABLESIZING | OFN_EXPLORER | OFN_NOCHANGEDIR;
    // A dialog that fails returns zero too, and is treated like a cancelled one.
    if (!::GetOpenFileNameW(&dialog)) return std::nullopt;
    file.resize(wcslen(file.c_str()));
    // UTF-8, as link/ opens files on Windows (with the wide calls).
    const std::string chosen = utf8_from_wide(file.c_str());
    return ChosenFile{chosen, chosen};
}

bool FlashButtonWindowSide::fast_update_chosen() { return RememberedChoice(kFastUpdateValue); }

bool FlashButtonWindowSide::module_check_chosen() { return RememberedChoice(kModuleCheckValue); }

void FlashButtonWindowSide::reset_progress() { ::SendMessageW(form_.PB_Upload, PBM_SETPOS, 0, 0); }

std::unique_ptr<UpdateFrontEnd> FlashButtonWindowSide::update_front_end(UpdateKind kind, uint32_t image_bytes) {
    return std::make_unique<WindowFrontEnd>(form_.PB_Upload, form_.Stage, kind, image_bytes);
}

std::unique_ptr<PackagedLink> FlashButtonWindowSide::packaged_link(const std::string& port) {
    // The component lets the port go: the native port takes it.
    form_.COM->Close();
    return std::make_unique<NativePackagedLink>(port);
}

UpdateStopButton* FlashButtonWindowSide::stop_button() {
    return form_.StopRule();
}
