/*
 * Works the program's windows from another process: it finds them by class, title or child
 * control, reads them with sent messages and drives them with posted ones. A box or dialog is
 * picked by dialogWith, read through textOf and printed through say. Input that may open a modal
 * box is posted, so the driver stays free to find and answer that box. What the program does in
 * reply is then awaited by polling with waitFor.
 */
#include "driver_support.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <iterator>

std::string utf8(const std::wstring& text) {
    if (text.empty()) return "";
    // Given an explicit length, the call counts no terminating null, so size is exactly the bytes
    // of the result.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring wide(const char* text) {
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(static_cast<size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), size);
    // The length -1 makes size count the terminating null: "COM3" gives 5, cut here to 4 so that
    // the null is not part of the string.
    out.resize(wcslen(out.c_str()));
    return out;
}

void say(const char* name, const std::string& value) {
    std::string shown;
    for (char c : value) {
        if (c == '\r') continue;
        if (c == '\n')
            shown += "\\n";
        else
            shown += c;
    }
    std::printf("%s: %s\n", name, shown.c_str());
    // Output into a pipe is buffered in blocks; flushing lets the reader see each line as it
    // happens.
    std::fflush(stdout);
}

std::wstring textOf(HWND window) {
    wchar_t buffer[8192] = {};
    DWORD_PTR got = 0;
    ::SendMessageTimeoutW(window, WM_GETTEXT, std::size(buffer), reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG,
                          5000, &got);
    // The count is capped at 8191 characters; with no answer within the 5 seconds, got stays 0 and
    // the text is empty.
    return std::wstring(buffer, std::min<size_t>(got, std::size(buffer) - 1));
}

// Once shown: the program shows it when all its windows are made.
HWND mainWindow() {
    HWND window = ::FindWindowW(L"TForm2", L"Pelorus Wi-Fi Firmware Update");
    return window && ::IsWindowVisible(window) ? window : nullptr;
}

DWORD processOf(HWND window) {
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    return process;
}

// A visible dialog (message box, open dialog) of the window's process that
// has the child `id`.
HWND dialogWith(HWND main, int id) {
    // Carries the criteria in and the window out, as a lambda used as a Windows callback cannot
    // capture.
    struct Search {
        DWORD process;
        int id;
        HWND found;
    } search{processOf(main), id, nullptr};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            wchar_t type[64] = {};
            ::GetClassNameW(window, type, 64);
            if (processOf(window) == s->process && ::IsWindowVisible(window) && wcscmp(type, L"#32770") == 0 &&
                ::GetDlgItem(window, s->id)) {
                s->found = window;
                // FALSE ends the enumeration at the first match.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND visibleTopLevel(const wchar_t* type) {
    HWND window = ::FindWindowW(type, nullptr);
    return window && ::IsWindowVisible(window) ? window : nullptr;
}

// Closes a message box that is up and prints its text; false when none is.
bool takeMessage(HWND main) {
    HWND box = dialogWith(main, kMessageTextId);
    if (!box) return false;
    say("message", utf8(textOf(::GetDlgItem(box, kMessageTextId))));
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    // Waits until the box has gone, so that the next call does not print it again; box itself
    // serves as the non-null "done" value.
    waitFor([box] { return ::IsWindow(box) && ::IsWindowVisible(box) ? nullptr : box; }, 5000);
    return true;
}

void typePort(HWND main, const char* port) {
    HWND combo = ::GetDlgItem(main, kComPortsId);
    const std::wstring text = wide(port);
    ::SendMessageW(combo, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// Posted, since a sent click would not return until a modal dialog it opens is closed.
void press(HWND control) { ::PostMessageW(control, BM_CLICK, 0, 0); }

void key(HWND control, WORD virtual_key) {
    ::PostMessageW(control, WM_KEYDOWN, virtual_key, 1);
    ::PostMessageW(control, WM_KEYUP, virtual_key, 0xC0000001);
}

bool fillOpenDialog(HWND main, const char* file) {
    // The file name field is either a combo box or a plain edit, so both identifiers are tried on
    // each poll.
    HWND dialog = waitFor([main] { return dialogWith(main, kFileNameComboId) ? dialogWith(main, kFileNameComboId)
                                                                              : dialogWith(main, kFileNameEditId); },
                          15000);
    if (!dialog) return false;
    HWND name = ::GetDlgItem(dialog, kFileNameComboId);
    if (!name) name = ::GetDlgItem(dialog, kFileNameEditId);
    const std::wstring path = wide(file);
    ::SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    return true;
}
