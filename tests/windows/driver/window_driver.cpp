// pelorus-window-driver.exe STEP [ARGUMENTS]: drives pelorus-wifi-update.exe
// under Wine as a user would, through the window messages that a click or a
// key makes, and prints what the user would see, one "name: value" line each
// (UTF-8; a line end inside a value written as \n):
//
//   flash PORT FILE [click|enter|space]
//                     types PORT into the port list, presses "Прошить" (a
//                     click, or Enter or Space with the focus on it),
//                     fills the open dialog with FILE and accepts it; then,
//                     until the command has ended, closes each message box
//                     as it comes ("message: ..."), samples the progress bar
//                     ("max_progress", "final_progress") and times how long
//                     the window's message loop takes to answer
//                     ("max_answer_ms", over "answers" samples; while the
//                     update runs, from the bar's first step to the first
//                     box: "max_update_answer_ms" over "update_answers");
//                     the line beside the bar before ("stage_before"),
//                     each time it changes ("stage") and at the end
//                     ("stage_after").
//                     PELORUS_DRIVER_TRACE set: every answer over 50 ms.
//   flash-stop PORT FILE click|esc
//                     types PORT, presses "Прошить", fills the open dialog
//                     with FILE; once the bar is past two blocks "Стоп" is
//                     clicked (or Esc pressed where the focus is): its
//                     caption and place before ("stop_caption",
//                     "stop_beside: yes|no") and once pressed
//                     ("stop_caption_pressed"), each box ("message: ..."),
//                     and whether it shows before and after ("stop_before",
//                     "stop_after": shown|hidden), the bar at the end
//                     ("final_progress").
//   save-firmware PORT FILE
//                     types PORT into the port list, chooses "Сохранить
//                     прошивку модуля…" in the flash button's menu, fills
//                     the save dialog with FILE and accepts it; then watched
//                     and told as for flash.
//   check PORT        types PORT and clicks "Прошить": the port check alone
//                     (its error box, "message: ...").
//   settings PORT [ROW TEXT]
//                     F5 on the flash button; then the settings window's row
//                     count ("rows"), with ROW and TEXT the value of row ROW
//                     (from 0) edited in place to TEXT from the keyboard
//                     (Home, Down, F2, the text, Enter), and the text "Write"
//                     composes ("message: ..."); or the message the readout
//                     gave.
//   terminal PORT MS [TEXT]
//                     F1 on the flash button; after MS milliseconds TEXT
//                     typed into the terminal, each character a key, then
//                     Enter; the terminal window's visible rows ("row: ..."
//                     each) and its scroll bars ("scroll_bars: ..."), also
//                     once it is made 400 x 200 ("small_scroll_bars: ...");
//                     then closes the terminal window.
//   devices FILE      "Прошить все подключённые…" from the flash button's
//                     menu; then the several-devices window's title
//                     ("title"), its rows ("rows"), whether "Начать" and the
//                     watch's box may be used ("start_enabled",
//                     "watch_enabled"), "Файл…" with the open dialog filled
//                     with FILE (the name shown: "file"), "Начать" again
//                     ("start_enabled") and pressed, and what it said
//                     ("message: ..."); then closes that window ("hidden").
//   open-devices      "Прошить все подключённые…" alone: the several-devices
//                     window left open (for a picture of it).
//   devices-start FILE
//                     "Прошить все подключённые…", the rows it lists
//                     ("listed: PORT | SERIAL | STATE" each), "Файл…" with
//                     FILE, "Начать"; then, until every device has ended,
//                     each row's states as they change ("states: PORT: A > B
//                     > ..."), whether the flash button could be used
//                     meanwhile ("main_button_during: yes|no") and each box
//                     ("message: ..."); at the end each row ("row: PORT |
//                     SERIAL | STATE | OUTCOME") and whether "Повторить" may
//                     be used ("retry_enabled"). The window stays open.
//   devices-retry     "Повторить" in the several-devices window left open,
//                     watched and told as for devices-start.
//   devices-watch-close FILE
//                     the several-devices window with FILE chosen: whether
//                     its watch box may be checked ("watch_enabled") and its
//                     note ("watch_note"); checked, whether the flash button
//                     may be used ("main_button_watching"); then the window
//                     closed: its box ("message: ..."), whether it went
//                     ("hidden") and the flash button then
//                     ("main_button_after").
//   devices-stop PORT FILE
//                     the several-devices window, PORT typed into its port
//                     box and added ("listed: ..." each row), FILE chosen,
//                     "Начать"; once PORT's row says "запись", its "Стоп"
//                     cell ("stop_cell") clicked; at the end each row
//                     ("row: ..."), the "Стоп" cell again ("stop_cell_after"),
//                     the reason box ("reason"), the summary ("summary") and
//                     whether "Повторить" may be used ("retry_enabled").
//   devices-ports FILE PORT...
//                     the several-devices window, each PORT typed into its
//                     port box and added, FILE chosen, "Начать", watched and
//                     told as for devices-start; the window stays open.
//   capture-devices BMP
//                     the several-devices window as the screen shows it,
//                     into the 24-bit bitmap BMP (for the docs' picture).
//   unplug PORT MS [OTHER]
//                     F1 on the flash button for PORT; with OTHER, F5 on
//                     OTHER right after, watched to its end as for flash
//                     ("message: ...") and whether the settings window came
//                     ("settings_shown: yes|no"); then for MS milliseconds each box
//                     that comes ("later_message: ..."), keys typed into the
//                     terminal meanwhile, and whether the terminal window is
//                     still shown ("terminal_shown: yes|no").
//   menu PORT ENTRY   types PORT into the port list and chooses ENTRY in the
//                     flash button's menu ("identify": "Что записано в
//                     модуле…", "previous": "Вернуть прежнюю прошивку");
//                     then watched to its end as for flash ("message: ...").
//   close             closes the main window.
//   hold FILE MS MARKER
//                     no window: opens FILE as a spreadsheet keeps a CSV
//                     file it shows (others may read it, none may write),
//                     makes the file MARKER once it holds it, and lets it go
//                     after MS milliseconds.
// Exit status 0 when the step could be made, 1 when a window did not come.
#include <windows.h>

#include <commctrl.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "devices_steps.h"
#include "driver_support.h"
#include "stop_steps.h"

namespace {

// Waits until the command has ended (the flash button enabled again, no box
// up), closing the boxes as they come, timing the window's answers and
// sampling the bar.
void watchCommand(HWND main) {
    HWND button = ::GetDlgItem(main, kButton1Id);
    HWND bar = ::GetDlgItem(main, kProgressId);
    double max_answer = 0;
    int answers = 0;
    // While the update runs: from the bar's first step to the first box.
    double max_update_answer = 0;
    int update_answers = 0;
    bool box_seen = false;
    int max_progress = 0;
    HWND stage = ::GetDlgItem(main, kStageId);
    std::wstring stage_shown = textOf(stage);
    ULONGLONG quiet_since = 0;
    const ULONGLONG end = ::GetTickCount64() + 120000;
    while (::GetTickCount64() < end) {
        LARGE_INTEGER before{}, after{}, frequency{};
        ::QueryPerformanceFrequency(&frequency);
        ::QueryPerformanceCounter(&before);
        DWORD_PTR result = 0;
        ::SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result);
        ::QueryPerformanceCounter(&after);
        const double answer = 1000.0 * static_cast<double>(after.QuadPart - before.QuadPart) /
                              static_cast<double>(frequency.QuadPart);
        max_answer = std::max(max_answer, answer);
        if (!box_seen && ::SendMessageW(bar, PBM_GETPOS, 0, 0) > 0) {
            max_update_answer = std::max(max_update_answer, answer);
            ++update_answers;
        }
        if (answer > 50 && std::getenv("PELORUS_DRIVER_TRACE")) {
            char note[96];
            std::snprintf(note, sizeof note, "%.1f ms at sample %d, bar %d", answer, answers,
                          static_cast<int>(::SendMessageW(bar, PBM_GETPOS, 0, 0)));
            say("slow_answer", note);
        }
        ++answers;
        max_progress = std::max(max_progress, static_cast<int>(::SendMessageW(bar, PBM_GETPOS, 0, 0)));
        if (const std::wstring line = textOf(stage); line != stage_shown) {
            say("stage", utf8(line));
            stage_shown = line;
        }
        if (takeMessage(main)) {
            box_seen = true;
            quiet_since = 0;
            // A file name the dialog refused: its box came, the dialog stays.
            if (HWND dialog = dialogWith(main, kFileNameComboId)) {
                say("error", "the open dialog refused the file");
                ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
            }
            continue;
        }
        if (::IsWindowEnabled(button)) {
            // Ended once the button stays enabled with no box for a while.
            if (quiet_since == 0) quiet_since = ::GetTickCount64();
            if (::GetTickCount64() - quiet_since > 600) break;
        } else {
            quiet_since = 0;
        }
        ::Sleep(10);
    }
    char number[64];
    std::snprintf(number, sizeof number, "%.1f", max_answer);
    say("max_answer_ms", number);
    say("answers", std::to_string(answers));
    std::snprintf(number, sizeof number, "%.1f", max_update_answer);
    say("max_update_answer_ms", number);
    say("update_answers", std::to_string(update_answers));
    say("max_progress", std::to_string(max_progress));
    say("final_progress", std::to_string(::SendMessageW(bar, PBM_GETPOS, 0, 0)));
    say("stage_after", utf8(textOf(stage)));
}

int flash(HWND main, const char* port, const char* file, const std::string& how) {
    say("stage_before", utf8(textOf(::GetDlgItem(main, kStageId))));
    typePort(main, port);
    HWND button = ::GetDlgItem(main, kButton1Id);
    if (how == "enter")
        key(button, VK_RETURN);
    else if (how == "space")
        key(button, VK_SPACE);
    else
        press(button);
    HWND dialog = waitFor([main] { return dialogWith(main, kFileNameComboId) ? dialogWith(main, kFileNameComboId)
                                                                              : dialogWith(main, kFileNameEditId); },
                          15000);
    if (!dialog) {
        // The port check failed before the dialog: its box is up.
        if (takeMessage(main)) return 0;
        say("error", "no open dialog");
        return 1;
    }
    HWND name = ::GetDlgItem(dialog, kFileNameComboId);
    if (!name) name = ::GetDlgItem(dialog, kFileNameEditId);
    const std::wstring path = wide(file);
    ::SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    watchCommand(main);
    return 0;
}

int menuEntry(HWND main, const char* port, const std::string& entry) {
    typePort(main, port);
    ::PostMessageW(main, WM_COMMAND, entry == "identify" ? kIdentifyModuleMenuId : kPreviousFirmwareMenuId, 0);
    watchCommand(main);
    return 0;
}

int saveFirmware(HWND main, const char* port, const char* file) {
    say("stage_before", utf8(textOf(::GetDlgItem(main, kStageId))));
    typePort(main, port);
    ::PostMessageW(main, WM_COMMAND, kSaveModuleFirmwareMenuId, 0);
    if (!fillOpenDialog(main, file)) {
        if (takeMessage(main)) return 0;
        say("error", "no save dialog");
        return 1;
    }
    watchCommand(main);
    return 0;
}

int check(HWND main, const char* port) {
    typePort(main, port);
    press(::GetDlgItem(main, kButton1Id));
    if (!waitFor([main] { return dialogWith(main, kMessageTextId); }, 15000)) {
        say("error", "no message");
        return 1;
    }
    takeMessage(main);
    return 0;
}

// Edits the value of grid row `row` as a user would from the keyboard.
bool editRow(HWND grid, int row, const char* text) {
    key(grid, VK_HOME);
    for (int i = 0; i < row; ++i) key(grid, VK_DOWN);
    key(grid, VK_F2);
    HWND edit = waitFor([grid] { return ::FindWindowExW(grid, nullptr, L"Edit", nullptr); }, 5000);
    if (!edit) return false;
    const std::wstring typed = wide(text);
    ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
    key(edit, VK_RETURN);
    return waitFor([grid] { return ::FindWindowExW(grid, nullptr, L"Edit", nullptr) ? nullptr : grid; }, 5000) != nullptr;
}

int settings(HWND main, const char* port, int edit_row = -1, const char* edit_text = "") {
    typePort(main, port);
    key(::GetDlgItem(main, kButton1Id), VK_F5);
    const ULONGLONG end = ::GetTickCount64() + 60000;
    while (::GetTickCount64() < end) {
        if (takeMessage(main)) return 0;
        if (HWND form = visibleTopLevel(L"TForm3")) {
            HWND grid = ::GetDlgItem(form, kSettingsGridId);
            say("rows", std::to_string(::SendMessageW(grid, LVM_GETITEMCOUNT, 0, 0)));
            if (edit_row >= 0 && !editRow(grid, edit_row, edit_text)) {
                say("error", "no editor on the value");
                return 1;
            }
            press(::GetDlgItem(form, kSettingsWriteId));
            if (!waitFor([main] { return dialogWith(main, kMessageTextId); }, 10000)) return 1;
            takeMessage(main);
            ::PostMessageW(form, WM_CLOSE, 0, 0);
            return 0;
        }
        ::Sleep(20);
    }
    say("error", "neither the settings nor a message");
    return 1;
}

// F1 for `port`: the terminal window once it is shown; nullptr when a box
// came instead (printed; `status` 0) or nothing did (`status` 1).
HWND openTerminal(HWND main, const char* port, int& status) {
    typePort(main, port);
    key(::GetDlgItem(main, kButton1Id), VK_F1);
    status = 0;
    const ULONGLONG end = ::GetTickCount64() + 20000;
    while (::GetTickCount64() < end) {
        if (HWND form = visibleTopLevel(L"TTerminalForm")) return form;
        // A box over a terminal that is shown is a note (where the capture
        // went); over none, the command's error.
        if (takeMessage(main)) return visibleTopLevel(L"TTerminalForm");
        ::Sleep(20);
    }
    say("error", "no terminal window");
    status = 1;
    return nullptr;
}

// Each character of `text` as a key typed into the terminal, then Enter.
void typeInto(HWND form, const std::string& text) {
    HWND view = ::GetDlgItem(form, 1);
    for (wchar_t c : wide(text.c_str())) ::PostMessageW(view, WM_CHAR, c, 1);
    ::PostMessageW(view, WM_CHAR, L'\r', 1);
}

int terminal(HWND main, const char* port, int wait_ms, const std::string& typed) {
    int status = 0;
    HWND form = openTerminal(main, port, status);
    if (!form) return status;
    // Boxes that come meanwhile (a note) are read and closed as a user would.
    for (const ULONGLONG until = ::GetTickCount64() + static_cast<ULONGLONG>(wait_ms); ::GetTickCount64() < until;) {
        takeMessage(main);
        ::Sleep(20);
    }
    if (!typed.empty()) {
        typeInto(form, typed);
        ::Sleep(500);
    }
    HWND view = ::GetDlgItem(form, 1);
    std::string rows = utf8(textOf(view));
    size_t start = 0;
    for (size_t end_at; (end_at = rows.find("\r\n", start)) != std::string::npos; start = end_at + 2)
        if (end_at > start) say("row", rows.substr(start, end_at - start));
    if (start < rows.size()) say("row", rows.substr(start));
    auto bars = [form] {
        const LONG_PTR style = ::GetWindowLongPtrW(form, GWL_STYLE);
        std::string shown = (style & WS_HSCROLL) ? "horizontal" : "";
        if (style & WS_VSCROLL) shown += shown.empty() ? "vertical" : " vertical";
        return shown.empty() ? std::string("none") : shown;
    };
    say("scroll_bars", bars());
    RECT normal{};
    ::GetWindowRect(form, &normal);
    ::SetWindowPos(form, nullptr, 0, 0, 400, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::Sleep(300);
    say("small_scroll_bars", bars());
    ::SetWindowPos(form, nullptr, 0, 0, normal.right - normal.left, normal.bottom - normal.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::PostMessageW(form, WM_CLOSE, 0, 0);
    return 0;
}


int unplug(HWND main, const char* port, int wait_ms, const char* other) {
    int status = 0;
    HWND form = openTerminal(main, port, status);
    if (!form) return 1;
    if (other) {
        typePort(main, other);
        key(::GetDlgItem(main, kButton1Id), VK_F5);
        watchCommand(main);
        HWND settings = visibleTopLevel(L"TForm3");
        say("settings_shown", settings ? "yes" : "no");
        if (settings) ::PostMessageW(settings, WM_CLOSE, 0, 0);
    }
    const ULONGLONG end = ::GetTickCount64() + static_cast<ULONGLONG>(wait_ms);
    while (::GetTickCount64() < end) {
        HWND box = dialogWith(main, kMessageTextId);
        if (box) {
            say("later_message", utf8(textOf(::GetDlgItem(box, kMessageTextId))));
            ::PostMessageW(box, WM_COMMAND, IDOK, 0);
            waitFor([box] { return ::IsWindow(box) && ::IsWindowVisible(box) ? nullptr : box; }, 5000);
            // Typed into the terminal whose port has gone: taken by no one.
            typeInto(form, "typed after");
        }
        ::Sleep(20);
    }
    say("terminal_shown", ::IsWindowVisible(form) ? "yes" : "no");
    ::PostMessageW(form, WM_CLOSE, 0, 0);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Lines end in LF, as on the Linux side that reads them.
    _setmode(_fileno(stdout), _O_BINARY);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(utf8(argv[i]));
    if (args.empty()) return 2;
    if (args[0] == "hold" && args.size() == 4) {
        const HANDLE held = ::CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (held == INVALID_HANDLE_VALUE) return 1;
        const HANDLE marker =
            ::CreateFileW(argv[4], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (marker != INVALID_HANDLE_VALUE) ::CloseHandle(marker);
        ::Sleep(static_cast<DWORD>(std::stoi(args[2])));
        ::CloseHandle(held);
        return 0;
    }
    HWND main = waitFor(mainWindow, 30000);
    if (!main) {
        say("error", "no main window");
        return 1;
    }
    const std::string& step = args[0];
    if (step == "flash" && (args.size() == 3 || args.size() == 4))
        return flash(main, args[1].c_str(), args[2].c_str(), args.size() == 4 ? args[3] : "click");
    if (step == "flash-stop" && args.size() == 4) return flashStop(main, args[1].c_str(), args[2].c_str(), args[3]);
    if (step == "check" && args.size() == 2) return check(main, args[1].c_str());
    if (step == "menu" && args.size() == 3) return menuEntry(main, args[1].c_str(), args[2]);
    if (step == "save-firmware" && args.size() == 3) return saveFirmware(main, args[1].c_str(), args[2].c_str());
    if (step == "settings" && args.size() == 2) return settings(main, args[1].c_str());
    if (step == "settings" && args.size() == 4)
        return settings(main, args[1].c_str(), std::stoi(args[2]), args[3].c_str());
    if (step == "terminal" && (args.size() == 3 || args.size() == 4))
        return terminal(main, args[1].c_str(), std::stoi(args[2]), args.size() == 4 ? args[3] : "");
    if (step == "unplug" && (args.size() == 3 || args.size() == 4))
        return unplug(main, args[1].c_str(), std::stoi(args[2]), args.size() == 4 ? args[3].c_str() : nullptr);
    if (step == "devices" && args.size() == 2) return devices(main, args[1].c_str());
    if (step == "devices-start" && args.size() == 2) return devicesStart(main, args[1].c_str());
    if (step == "devices-retry") return devicesRetry(main);
    if (step == "open-devices") return openDevicesWindow(main) ? 0 : 1;
    if (step == "devices-watch-close" && args.size() == 2) return devicesWatchClose(main, args[1].c_str());
    if (step == "devices-stop" && args.size() == 3) return devicesStop(main, args[1].c_str(), args[2].c_str());
    if (step == "devices-ports" && args.size() >= 3)
        return devicesPorts(main, args[1].c_str(), std::vector<std::string>(args.begin() + 2, args.end()));
    if (step == "capture-devices" && args.size() == 2) return captureDevices(args[1].c_str());
    if (step == "close") {
        ::PostMessageW(main, WM_CLOSE, 0, 0);
        return 0;
    }
    return 2;
}

