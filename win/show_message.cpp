#include "win/show_message.h"

#include <windows.h>

#include "link/log_record.h"
#include "link/wide_text.h"

namespace {

void showBox(const std::string& text, UINT icon) {
    log_record_message(text);
    // Line ends as the static control of a message box breaks them.
    std::wstring shown;
    for (wchar_t c : wide_from_utf8(text)) {
        if (c == L'\n' && (shown.empty() || shown.back() != L'\r')) shown += L'\r';
        shown += c;
    }
    HWND owner = ::GetActiveWindow();
    ::MessageBoxW(owner, shown.c_str(), kProgramCaption, MB_OK | icon | (owner ? 0 : MB_TASKMODAL));
}

}  // namespace

void ShowMessage(const std::string& text) { showBox(text, 0); }

void ShowFailure(const std::string& text) { showBox(text, MB_ICONERROR); }

void ShowException(const std::string& text) { showBox(text, MB_ICONERROR); }

std::string CurrentErrorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        // Not an error of ours: shown with an empty text, as the message loop would.
        return "";
    }
}
