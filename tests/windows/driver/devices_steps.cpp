/*
 * Drives the several-devices window from another process and reports what it sees as named lines
 * through say(). Each step finds or opens the window, works its controls by messages, polls with a
 * time limit until the window shows the effect, and returns 0 or 1. List cells are read through
 * memory made in the window's process, while other controls are read by plain window messages.
 * Updates started by the start, retry and ports steps go through one shared watcher, which polls
 * the rows and answers message boxes until "Начать" is usable again. The retry and capture steps
 * expect the window to be open already.
 */
#include "devices_steps.h"

#include <commctrl.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "driver_support.h"

namespace {

// A cell of a list view in the window's process: the item text is no text
// that a message carries across processes, so the list view writes it into
// a buffer made in its own process, read back from there.
class ListCells {
public:
    // One block holds the LVITEMW and, right behind it, the text buffer. The structure is copied
    // over byte for byte with a pointer in it, so both processes must have the same pointer size.
    explicit ListCells(HWND list) : list_(list) {
        DWORD id = 0;
        ::GetWindowThreadProcessId(list, &id);
        process_ = ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, id);
        if (process_)
            remote_ = ::VirtualAllocEx(process_, nullptr, sizeof(LVITEMW) + sizeof text_, MEM_COMMIT, PAGE_READWRITE);
    }
    ~ListCells() {
        // Freed before the handle is closed, since the call needs it; MEM_RELEASE demands a size
        // of 0.
        if (remote_) ::VirtualFreeEx(process_, remote_, 0, MEM_RELEASE);
        if (process_) ::CloseHandle(process_);
    }
    // A copy would free the same remote block and close the same handle twice.
    ListCells(const ListCells&) = delete;
    ListCells& operator=(const ListCells&) = delete;

    // Also false when the process could not be opened, as no block is asked for then. Check it
    // before reading cells.
    bool usable() const { return remote_ != nullptr; }
    int rows() const { return static_cast<int>(::SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0)); }
    std::string text(int row, int column) {
        auto* remote_text = reinterpret_cast<wchar_t*>(static_cast<char*>(remote_) + sizeof(LVITEMW));
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iSubItem = column;
        // An address in the window's process: the list view writes through it, and here it can be
        // used with ReadProcessMemory but not dereferenced.
        item.pszText = remote_text;
        item.cchTextMax = static_cast<int>(std::size(text_));
        if (!::WriteProcessMemory(process_, remote_, &item, sizeof item, nullptr)) return "?";
        // Sent, not posted, so the text is in the remote buffer when the call returns.
        const LRESULT length = ::SendMessageW(list_, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                                              reinterpret_cast<LPARAM>(remote_));
        if (!::ReadProcessMemory(process_, remote_text, text_, sizeof text_, nullptr)) return "?";
        // The reported length is held to 0..2047, so a bad answer cannot make the string read past
        // text_, which has 2048 characters.
        return utf8(std::wstring(text_, static_cast<size_t>(std::clamp<LRESULT>(length, 0, std::size(text_) - 1))));
    }
    // The cell's rectangle in the list's client area.
    RECT rect(int row, int column) {
        // The message takes its question in the rectangle itself: left says which rectangle is
        // wanted and top is the column. The answer overwrites both.
        RECT cell{LVIR_BOUNDS, column, 0, 0};
        if (!::WriteProcessMemory(process_, remote_, &cell, sizeof cell, nullptr)) return RECT{};
        ::SendMessageW(list_, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(remote_));
        ::ReadProcessMemory(process_, remote_, &cell, sizeof cell, nullptr);
        return cell;
    }
    // PORT | SERIAL | STATE, and | OUTCOME with `outcome`.
    std::string row(int row, bool outcome) {
        std::string shown = text(row, 0) + " | " + text(row, 1) + " | " + text(row, kDeviceStateColumn);
        return outcome ? shown + " | " + text(row, kDeviceOutcomeColumn) : shown;
    }

private:
    HWND list_;
    HANDLE process_ = nullptr;
    void* remote_ = nullptr;
    wchar_t text_[2048] = {};
};

// A click in a cell of the list, as the mouse makes it.
void clickCell(HWND list, const RECT& cell) {
    // The middle of the cell: left 100, right 160, top 40, bottom 60 give (130, 50). Both messages
    // are posted, so the release is queued even if the list is still busy handling the press.
    const LPARAM at = MAKELPARAM((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
    ::PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageW(list, WM_LBUTTONUP, 0, at);
}

const char* enabledText(HWND control) { return ::IsWindowEnabled(control) ? "yes" : "no"; }

// "Файл…" with FILE, and the name taken.
bool chooseFile(HWND main, HWND form, const char* file) {
    press(::GetDlgItem(form, kDevicesFileButtonId));
    if (!fillOpenDialog(main, file)) return false;
    HWND name = ::GetDlgItem(form, kDevicesFileNameId);
    // The label counts as not yet filled while it is empty or begins with "Ф", so the file used
    // must not have a shown name that begins with that letter.
    return waitFor([name] { return textOf(name).empty() || textOf(name)[0] == L'Ф' ? nullptr : name; }, 10000);
}

// Presses `button` of the several-devices window and watches the devices'
// updates it starts to their end (the window's "Начать" usable again).
int watchDevices(HWND main, HWND form, int button) {
    HWND list = ::GetDlgItem(form, kDevicesListId);
    HWND start = ::GetDlgItem(form, kDevicesStartId);
    // Made and checked before the button is pressed, so that a list that cannot be read starts no
    // update.
    ListCells cells(list);
    if (!cells.usable()) {
        say("error", "the list view's process cannot be read");
        return 1;
    }
    press(::GetDlgItem(form, button));
    // Started: "Начать" waits while the devices are updated. A box instead
    // ends it there.
    if (!waitFor([start, main] { return !::IsWindowEnabled(start) || dialogWith(main, kMessageTextId) ? start : nullptr; },
                 15000)) {
        say("error", "nothing started");
        return 1;
    }
    // For each row its port and the states it went through, repeats folded: reads of A, A, B, A
    // are kept as A, B, A. A state that passes between two reads is missed.
    std::vector<std::pair<std::string, std::vector<std::string>>> states;
    bool main_button_usable = false;
    const ULONGLONG end = ::GetTickCount64() + 240000;
    while (::GetTickCount64() < end) {
        // Boxes are answered first, as an open one can hold up the updates. The loop then goes
        // round without a pause, still under the time limit.
        if (takeMessage(main)) continue;
        // Read before the cells: when the updates have ended, the rows are read once more below,
        // so the final states are kept before the loop is left.
        const bool ended = ::IsWindowEnabled(start) != FALSE;
        // Stays true once seen, even for one pass. Passes after the end do not count, since the
        // main button may rightly be usable then.
        main_button_usable = main_button_usable || (!ended && ::IsWindowEnabled(::GetDlgItem(main, kButton1Id)));
        const int rows = cells.rows();
        // Grows but does not shrink: if three rows become two, the third keeps its history for the
        // report.
        states.resize(static_cast<size_t>(std::max(rows, static_cast<int>(states.size()))));
        for (int row = 0; row < rows; ++row) {
            auto& [port, seen] = states[static_cast<size_t>(row)];
            port = cells.text(row, 0);
            const std::string state = cells.text(row, kDeviceStateColumn);
            if (seen.empty() || seen.back() != state) seen.push_back(state);
        }
        if (ended) break;
        ::Sleep(20);
    }
    for (const auto& [port, seen] : states) {
        std::string line = port + ":";
        for (size_t i = 0; i < seen.size(); ++i) line += (i == 0 ? " " : " > ") + seen[i];
        say("states", line);
    }
    say("main_button_during", main_button_usable ? "yes" : "no");
    for (int row = 0; row < cells.rows(); ++row) say("row", cells.row(row, true));
    say("retry_enabled", ::IsWindowEnabled(::GetDlgItem(form, kDevicesRetryId)) ? "yes" : "no");
    // "Начать" still disabled means that the time ran out with updates under way, which is a
    // failure. How each device fared is left to the lines said above.
    return ::IsWindowEnabled(start) ? 0 : 1;
}

}  // namespace

// "Прошить все подключённые…" from the flash button's menu: the
// several-devices window once it is shown, else nullptr (said).
HWND openDevicesWindow(HWND main) {
    ::PostMessageW(main, WM_COMMAND, kFlashAllMenuId, 0);
    // The menu command is posted and returns at once, so the window has to be waited for.
    HWND form = waitFor([] { return visibleTopLevel(L"TDevicesForm"); }, 15000);
    if (!form) say("error", "no devices window");
    return form;
}

// Says whether "Начать" is usable both before and after the file is chosen, so the report shows
// what the file changes. Pressing it must then bring up a message box; without one the step fails.
// Whether the window hides on closing is reported but does not alter the result.
int devices(HWND main, const char* file) {
    HWND form = openDevicesWindow(main);
    if (!form) return 1;
    const auto enabled = [form](int id) { return ::IsWindowEnabled(::GetDlgItem(form, id)) ? "yes" : "no"; };
    say("title", utf8(textOf(form)));
    say("rows", std::to_string(::SendMessageW(::GetDlgItem(form, kDevicesListId), LVM_GETITEMCOUNT, 0, 0)));
    say("start_enabled", enabled(kDevicesStartId));
    say("watch_enabled", enabled(kDevicesWatchId));
    press(::GetDlgItem(form, kDevicesFileButtonId));
    if (!fillOpenDialog(main, file)) {
        say("error", "no open dialog");
        return 1;
    }
    HWND name = ::GetDlgItem(form, kDevicesFileNameId);
    // The result is not checked: if the name does not come in time, the next line reports what the
    // label shows instead.
    waitFor([name] { return textOf(name).empty() || textOf(name)[0] == L'Ф' ? nullptr : name; }, 10000);
    say("file", utf8(textOf(name)));
    say("start_enabled", enabled(kDevicesStartId));
    press(::GetDlgItem(form, kDevicesStartId));
    if (!waitFor([main] { return dialogWith(main, kMessageTextId); }, 15000)) {
        say("error", "no message");
        return 1;
    }
    takeMessage(main);
    ::PostMessageW(form, WM_CLOSE, 0, 0);
    // waitFor goes on while it gets nullptr, so the test is turned round: a hidden window answers
    // with its own handle, a visible one with nullptr.
    say("hidden", waitFor([form] { return ::IsWindowVisible(form) ? nullptr : form; }, 5000) ? "yes" : "no");
    return 0;
}

int devicesStart(HWND main, const char* file) {
    HWND form = openDevicesWindow(main);
    if (!form) return 1;
    {
        // In a block of its own, so the remote memory is released before the update starts; the
        // watcher makes its own reader. If the list cannot be read, nothing is listed here and the
        // watcher reports the error.
        ListCells cells(::GetDlgItem(form, kDevicesListId));
        for (int row = 0; cells.usable() && row < cells.rows(); ++row) say("listed", cells.row(row, false));
    }
    press(::GetDlgItem(form, kDevicesFileButtonId));
    if (!fillOpenDialog(main, file)) {
        say("error", "no open dialog");
        return 1;
    }
    HWND start = ::GetDlgItem(form, kDevicesStartId);
    // Waits for the button itself rather than for the file name, so that the press does not fall
    // on a disabled control.
    if (!waitFor([start] { return ::IsWindowEnabled(start) ? start : nullptr; }, 10000)) {
        say("error", "the file was not taken");
        return 1;
    }
    return watchDevices(main, form, kDevicesStartId);
}

int devicesRetry(HWND main) {
    // Looks for the window left open by an earlier step and does not open one, since a retry needs
    // the outcomes that the window already holds.
    HWND form = visibleTopLevel(L"TDevicesForm");
    if (!form) {
        say("error", "no devices window");
        return 1;
    }
    return watchDevices(main, form, kDevicesRetryId);
}

int devicesWatchClose(HWND main, const char* file) {
    HWND form = openDevicesWindow(main);
    if (!form) return 1;
    if (!chooseFile(main, form, file)) {
        say("error", "the file was not taken");
        return 1;
    }
    HWND watch = ::GetDlgItem(form, kDevicesWatchId);
    HWND button = ::GetDlgItem(main, kButton1Id);
    say("watch_enabled", enabledText(watch));
    say("watch_note", utf8(textOf(::GetDlgItem(form, kDevicesWatchNoteId))));
    // Watching being unavailable is a valid answer, not a failure: the state and the note have
    // been said, and the window is left open.
    if (!::IsWindowEnabled(watch)) return 0;
    press(watch);
    // The main button is expected to go disabled while watching. A wait that runs out is not an
    // error here, as the next line says the state either way.
    waitFor([button] { return ::IsWindowEnabled(button) ? nullptr : button; }, 5000);
    say("main_button_watching", enabledText(button));
    ::PostMessageW(form, WM_CLOSE, 0, 0);
    // Closing during a watch is expected to bring up a box. It has to be answered before the
    // window can be seen to hide and the main button to come back.
    if (!waitFor([main] { return dialogWith(main, kMessageTextId); }, 10000)) say("error", "no message");
    takeMessage(main);
    say("hidden", waitFor([form] { return ::IsWindowVisible(form) ? nullptr : form; }, 5000) ? "yes" : "no");
    waitFor([button] { return ::IsWindowEnabled(button) ? button : nullptr; }, 5000);
    say("main_button_after", enabledText(button));
    return 0;
}

int devicesStop(HWND main, const char* port, const char* file) {
    HWND form = openDevicesWindow(main);
    if (!form) return 1;
    HWND list = ::GetDlgItem(form, kDevicesListId);
    ListCells cells(list);
    if (!cells.usable()) {
        say("error", "the list view's process cannot be read");
        return 1;
    }
    // Kept in a variable so that the text outlives the call. The system carries WM_SETTEXT text
    // across processes itself, so no remote buffer is needed.
    const std::wstring typed = wide(port);
    ::SendMessageW(::GetDlgItem(form, kDevicesPortBoxId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
    press(::GetDlgItem(form, kDevicesAddPortId));
    int row = -1;
    // The port is found by its text, because its place in the list is not known beforehand. It may
    // also have been listed already, in which case the first look finds it.
    waitFor([&] {
        for (int at = 0; at < cells.rows(); ++at)
            if (cells.text(at, 0) == port) row = at;
        return row >= 0 ? list : nullptr;
    }, 10000);
    // Said before the check, so a failed run still shows which ports the list had.
    for (int at = 0; at < cells.rows(); ++at) say("listed", cells.row(at, false));
    if (row < 0) return 1;
    if (!chooseFile(main, form, file)) {
        say("error", "the file was not taken");
        return 1;
    }
    HWND start = ::GetDlgItem(form, kDevicesStartId);
    press(start);
    // The stop must come in the middle of writing, so the click waits until the row shows that
    // state.
    if (!waitFor([&] { return cells.text(row, kDeviceStateColumn) == "запись" ? list : nullptr; }, 60000)) {
        // A box may be what kept the device from being written; it is answered so that it does not
        // stay open after the step.
        takeMessage(main);
        say("error", "the device was not written");
        return 1;
    }
    say("stop_cell", cells.text(row, kDeviceStopColumn));
    // The rectangle is asked for right before the click, so it fits where the row is now.
    clickCell(list, cells.rect(row, kDeviceStopColumn));
    const ULONGLONG end = ::GetTickCount64() + 60000;
    // A stopped device still has to finish its update, so the end is again "Начать" being usable,
    // with boxes answered on the way.
    while (::GetTickCount64() < end && !::IsWindowEnabled(start))
        if (!takeMessage(main)) ::Sleep(20);
    for (int at = 0; at < cells.rows(); ++at) say("row", cells.row(at, true));
    say("stop_cell_after", cells.text(row, kDeviceStopColumn));
    say("reason", utf8(textOf(::GetDlgItem(form, kDevicesReasonId))));
    say("summary", utf8(textOf(::GetDlgItem(form, kDevicesSummaryId))));
    say("retry_enabled", enabledText(::GetDlgItem(form, kDevicesRetryId)));
    return ::IsWindowEnabled(start) ? 0 : 1;
}

// Adds the ports in the order given, with a short pause after each for the window to take it.
// Whether a port was accepted is not checked here; the rows that the watcher says show it.
int devicesPorts(HWND main, const char* file, const std::vector<std::string>& ports) {
    HWND form = openDevicesWindow(main);
    if (!form) return 1;
    for (const std::string& port : ports) {
        const std::wstring typed = wide(port.c_str());
        ::SendMessageW(::GetDlgItem(form, kDevicesPortBoxId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
        press(::GetDlgItem(form, kDevicesAddPortId));
        ::Sleep(200);
    }
    if (!chooseFile(main, form, file)) {
        say("error", "the file was not taken");
        return 1;
    }
    return watchDevices(main, form, kDevicesStartId);
}

int captureDevices(const char* bitmap) {
    HWND form = visibleTopLevel(L"TDevicesForm");
    if (!form) {
        say("error", "no devices window");
        return 1;
    }
    ::SetForegroundWindow(form);
    ::Sleep(500);
    // The picture is copied from the screen, not drawn by the window, so anything lying over the
    // window would be in it. Hence it is brought to the front and given time to paint first.
    RECT frame{};
    ::GetWindowRect(form, &frame);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP picture = ::CreateCompatibleBitmap(screen, width, height);
    // Kept to be put back before the pixels are read: GetDIBits needs a bitmap that is not
    // selected into a device context.
    HGDIOBJ old = ::SelectObject(memory, picture);
    ::BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY);
    ::SelectObject(memory, old);
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    // A positive height means that rows run from the bottom up, so the pixels can go into the file
    // in the order GetDIBits gives them.
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    // Rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes, rounded up to 16. A
    // buffer without the padding would be too small.
    const DWORD row = static_cast<DWORD>((width * 3 + 3) & ~3);
    std::vector<char> pixels(static_cast<size_t>(row) * static_cast<size_t>(height));
    ::GetDIBits(memory, picture, 0, static_cast<UINT>(height), pixels.data(), reinterpret_cast<BITMAPINFO*>(&info),
                DIB_RGB_COLORS);
    ::DeleteObject(picture);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42;
    // The pixels follow the two headers directly, at 14 + 40 = 54 bytes. A picture 5 wide and 2
    // high has 32 bytes of pixels and a file size of 86. The writes below must keep this order.
    header.bfOffBits = sizeof header + sizeof info;
    header.bfSize = header.bfOffBits + static_cast<DWORD>(pixels.size());
    HANDLE out = ::CreateFileW(wide(bitmap).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    ::WriteFile(out, &header, sizeof header, &written, nullptr);
    ::WriteFile(out, &info, sizeof info, &written, nullptr);
    ::WriteFile(out, pixels.data(), static_cast<DWORD>(pixels.size()), &written, nullptr);
    ::CloseHandle(out);
    return 0;
}
