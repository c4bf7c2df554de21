/*
 * Builds the several-devices window from standard controls and joins it to a DevicesWindow flow,
 * which holds the rows and decides what is enabled. Clicks go through handle and listNotice to the
 * flow; the flow gets files, ports, choices and messages through the small methods that forward to
 * the rest of the program. The display goes the other way: changed copies the flow's state into
 * the controls and ends up in showReason for the text under the list. The flow is created after
 * the controls and destroyed first, since both directions need the window.
 */
#include "win/devices_form.h"

#include <commctrl.h>

#include <iterator>

#include "ports/port_list.h"
#include "ports/system_ports.h"
#include "link/wide_text.h"
#include "win/command_runner.h"
#include "win/device_cells.h"
#include "win/dpi.h"
#include "win/flash_button_window_side.h"
#include "win/form_font.h"
#include "win/form_procedure.h"
#include "win/message_loop.h"
#include "win/remembered_choice.h"
#include "win/show_message.h"

namespace {

constexpr const wchar_t* kClassName = L"TDevicesForm";
constexpr int kClientWidth = 760;
constexpr int kClientHeight = 392;
// Unscaled widths, one for each column title, since the constructor indexes this array by title.
// They add up to 740, just under the list's width of 744 in layOut.
constexpr int kColumnWidths[] = {90, 100, 90, 80, 45, 50, 285};

void setText(HWND control, const std::string& text) { ::SetWindowTextW(control, wide_from_utf8(text).c_str()); }

// The buffer has one place more than the text for the terminating null, and the resize cuts it to
// what was really copied: for "COM7" the length is 4, the buffer 5 and the result 4 characters.
std::string textOf(HWND control) {
    const int length = ::GetWindowTextLengthW(control);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(::GetWindowTextW(control, text.data(), length + 1)));
    return utf8_from_wide(text.c_str());
}

}  // namespace

TDevicesForm::TDevicesForm(HWND owner, CommandRunner& commands, FlashRecord* record, const std::string& program)
    : commands_(commands), owner_(owner) {
    RegisterFormClass<TDevicesForm>(kClassName);
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    // Created without WS_VISIBLE, so the window stays hidden until Show. The last argument hands
    // this object to the window's creation messages.
    window_ = ::CreateWindowExW(0, kClassName, wide_from_utf8(kDevicesWindowTitle).c_str(), WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, kClientWidth, kClientHeight, owner, nullptr, instance,
                                this);
    // Every control starts as a 10 by 10 square in the corner; layOut gives it its real place. For
    // a child window the menu argument carries the control's id, which comes back in WM_COMMAND.
    auto control = [&](const wchar_t* type, const std::string& text, DWORD style, int id, DWORD ex_style = 0) {
        return ::CreateWindowExW(ex_style, type, wide_from_utf8(text).c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0,
                                 10, 10, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    };
    file_button_ = control(L"BUTTON", kChooseFileCaption, WS_TABSTOP | BS_PUSHBUTTON, kDevicesFileButtonId);
    file_name_ = control(L"STATIC", "", SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_PATHELLIPSIS, kDevicesFileNameId);
    port_label_ = control(L"STATIC", kTypedPortCaption, SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0);
    port_box_ = control(L"EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL, kDevicesPortBoxId, WS_EX_CLIENTEDGE);
    add_port_ = control(L"BUTTON", kAddPortCaption, WS_TABSTOP | BS_PUSHBUTTON, kDevicesAddPortId);
    list_ = control(WC_LISTVIEWW, "", WS_TABSTOP | LVS_REPORT | LVS_NOSORTHEADER | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                    kDevicesListId, WS_EX_CLIENTEDGE);
    ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    for (size_t column = 0; column < std::size(kDeviceColumnTitles); ++column) {
        std::wstring title = wide_from_utf8(kDeviceColumnTitles[column]);
        LVCOLUMNW header{};
        header.mask = LVCF_TEXT | LVCF_WIDTH;
        header.pszText = title.data();
        header.cx = kColumnWidths[column];
        ListView_InsertColumn(list_, static_cast<int>(column), &header);
    }
    reason_ = control(L"EDIT", "", ES_MULTILINE | ES_READONLY | WS_VSCROLL, kDevicesReasonId, WS_EX_CLIENTEDGE);
    summary_ = control(L"STATIC", "", SS_LEFT | SS_NOPREFIX, kDevicesSummaryId);
    watch_ = control(L"BUTTON", kWatchCaption, WS_TABSTOP | BS_AUTOCHECKBOX, kDevicesWatchId);
    start_ = control(L"BUTTON", kStartCaption, WS_TABSTOP | BS_PUSHBUTTON, kDevicesStartId);
    retry_ = control(L"BUTTON", kRetryCaption, WS_TABSTOP | BS_PUSHBUTTON, kDevicesRetryId);
    watch_note_ = control(L"STATIC", "", SS_LEFT | SS_NOPREFIX, kDevicesWatchNoteId);
    // Needs the handles of all the controls, so it follows the last of them.
    layOut(WindowDpi(window_));
    AddDialogWindow(window_);
    // flow_ is still null while the flow is being constructed, and changed returns at once then.
    // The call after this line is therefore the one that first fills the controls.
    flow_ = std::make_unique<DevicesWindow>(static_cast<DevicesWindowSide&>(*this), commands.Gate(), record, program);
    changed();
}

TDevicesForm::~TDevicesForm() {
    // The flow calls back into this window until it is gone.
    flow_.reset();
}

// Sizes the window and places everything in it for one dpi, from the same unscaled figures each
// time, so repeated changes of dpi add up no rounding. The window's position is left alone.
void TDevicesForm::layOut(int dpi) {
    const SIZE outer = OuterSizeFor(kClientWidth, kClientHeight, WS_OVERLAPPEDWINDOW, 0, dpi);
    ::SetWindowPos(window_, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ApplyFont(window_, FormFont(dpi));
    PlaceScaled(file_button_, 8, 8, 75, 25, dpi);
    PlaceScaled(file_name_, 91, 14, 400, 13, dpi);
    PlaceScaled(port_label_, 500, 14, 35, 13, dpi);
    PlaceScaled(port_box_, 537, 10, 132, 21, dpi);
    PlaceScaled(add_port_, 677, 8, 75, 25, dpi);
    PlaceScaled(list_, 8, 41, 744, 190, dpi);
    // The columns have pixel widths of their own that do not follow the list's size, so they are
    // set again for each dpi.
    for (size_t column = 0; column < std::size(kColumnWidths); ++column)
        ListView_SetColumnWidth(list_, static_cast<int>(column), Scaled(kColumnWidths[column], dpi));
    PlaceScaled(reason_, 8, 237, 744, 48, dpi);
    PlaceScaled(summary_, 8, 291, 744, 26, dpi);
    PlaceScaled(watch_, 8, 325, 400, 17, dpi);
    PlaceScaled(start_, 594, 321, 75, 25, dpi);
    PlaceScaled(retry_, 677, 321, 75, 25, dpi);
    PlaceScaled(watch_note_, 8, 352, 744, 32, dpi);
}

LRESULT TDevicesForm::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_COMMAND:
            // The port box reports its edits through WM_COMMAND as well; only clicks are handled
            // here.
            if (HIWORD(wparam) != BN_CLICKED) break;
            if (LOWORD(wparam) == kDevicesFileButtonId) Guarded([this] { flow_->choose_file(); });
            if (LOWORD(wparam) == kDevicesStartId) Guarded([this] { flow_->start(); });
            if (LOWORD(wparam) == kDevicesRetryId) Guarded([this] { flow_->retry(); });
            if (LOWORD(wparam) == kDevicesAddPortId) Guarded([this] { flow_->add_port(textOf(port_box_)); });
            // An automatic check box has already changed its tick when the click arrives, so the
            // state read here is the one the user wants.
            if (LOWORD(wparam) == kDevicesWatchId)
                Guarded([this] { flow_->set_watch(::SendMessageW(watch_, BM_GETCHECK, 0, 0) == BST_CHECKED); });
            return 0;
        case WM_NOTIFY: {
            const NMHDR& notice = *reinterpret_cast<const NMHDR*>(lparam);
            if (notice.hwndFrom == list_) return listNotice(notice);
            break;
        }
        case WM_CLOSE:
            Close();
            return 0;
        case WM_DPICHANGED:
            // The high word of wparam is the window's new dpi.
            layOut(HIWORD(wparam));
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(window_, message, wparam, lparam);
}

LRESULT TDevicesForm::listNotice(const NMHDR& notice) {
    switch (notice.code) {
        // The list view acts on this answer: it decides whether further stages are sent and
        // whether the default drawing is left out.
        case NM_CUSTOMDRAW: return DrawDeviceCell(reinterpret_cast<const NMLVCUSTOMDRAW&>(notice), *flow_);
        case NM_CLICK: {
            // The row is -1 for a click outside the stop column or below the rows. StopCellAt does
            // not look at whether the row is stoppable, so the flow also gets clicks on a button
            // drawn inactive.
            const int row = StopCellAt(list_, reinterpret_cast<const NMITEMACTIVATE&>(notice).ptAction);
            if (row >= 0) Guarded([this, row] { flow_->stop(static_cast<size_t>(row)); });
            return 0;
        }
        // Comes for other changes of an item besides selection, so showReason can run while
        // changed is still filling the list.
        case LVN_ITEMCHANGED: showReason(); return 0;
        default: return 0;
    }
}

bool TDevicesForm::Close() {
    // The flow ends the watch; while devices are updated the window stays,
    // to tell how they went, and the flow says what to do.
    bool may_close = true;
    Guarded([&] { may_close = flow_->close(); });
    // Hidden, not destroyed: the flow and its rows stay, and Show brings the same window back.
    if (may_close) ::ShowWindow(window_, SW_HIDE);
    return may_close;
}

void TDevicesForm::Show() {
    const bool shown = ::IsWindowVisible(window_) != FALSE;
    // Only a window that was hidden is centred and refreshed. Showing it again while it is visible
    // just brings it to the front and leaves it where the user moved it.
    if (!shown) {
        CentreWindow(window_, owner_);
        Guarded([this] { flow_->refresh(); });
    }
    ::ShowWindow(window_, SW_SHOW);
    ::SetForegroundWindow(window_);
}

// The ports are asked for again on each call; the form keeps no list of its own.
std::vector<std::string> TDevicesForm::port_list() { return BuildPortList(system_ports()).items; }

std::optional<ChosenFile> TDevicesForm::choose_file(const FileFilter& filter) {
    return ChooseFirmwareFile(window_, filter);
}

bool TDevicesForm::fast_update_chosen() { return RememberedChoice(kFastUpdateValue); }

bool TDevicesForm::module_check_chosen() { return RememberedChoice(kModuleCheckValue); }

void TDevicesForm::show_message(const std::string& text) { ShowMessage(text); }

// Does not wait, and can be called from any thread: the job runs when the user-interface thread
// takes the message, after those posted earlier.
void TDevicesForm::post(std::function<void()> job) { CommandRunner::PostToUiThread(std::move(job)); }

std::string TDevicesForm::command_log_path() { return commands_.LogPath(); }

void TDevicesForm::showReason() {
    // The row chosen, else the first that failed or stopped: its port and
    // whole outcome (a stop's says what each copy holds).
    const int rows = static_cast<int>(flow_->row_count());
    // This is -1 when no row is selected, and only then does the loop below look for a failed or
    // stopped one.
    int shown = ListView_GetNextItem(list_, -1, LVNI_SELECTED);
    for (int row = 0; shown < 0 && row < rows; ++row) {
        const DeviceRowText text = flow_->row(static_cast<size_t>(row));
        if (text.failed || text.stopped) shown = row;
    }
    // Covers both an empty result and a selected row that the flow no longer has.
    if (shown < 0 || shown >= rows) {
        setText(reason_, "");
        return;
    }
    const DeviceRowText row = flow_->row(static_cast<size_t>(shown));
    setText(reason_, row.outcome.empty() ? "" : row.port + ": " + row.outcome);
}

// Brings all the controls in line with the flow. Setting the tick with BM_SETCHECK sends no click,
// so it does not come back through handle as a new set_watch.
void TDevicesForm::changed() {
    if (!flow_) return;
    const DevicesWindow& flow = *flow_;
    const int rows = static_cast<int>(flow.row_count());
    while (ListView_GetItemCount(list_) > rows) ListView_DeleteItem(list_, ListView_GetItemCount(list_) - 1);
    // The number of rows is adjusted instead of the list being rebuilt, which keeps the selection
    // and the scroll position. With 3 rows listed and 5 in the flow, blank items 3 and 4 are added
    // and the loop below fills them.
    while (ListView_GetItemCount(list_) < rows) {
        LVITEMW item{};
        item.iItem = ListView_GetItemCount(list_);
        ListView_InsertItem(list_, &item);
    }
    for (int row = 0; row < rows; ++row) {
        // The cells array follows the order of the columns: the percentage is at index 2 and the
        // stop caption at 5, and kBarColumn and kStopColumn must name those places for the
        // painting to cover them.
        const DeviceRowText shown = flow.row(static_cast<size_t>(row));
        // The bar's and the button's cells keep their words too, for a
        // reader of the list; they are drawn over.
        const std::string cells[] = {shown.port,  shown.serial, std::to_string(shown.percent) + "%", shown.state,
                                     shown.time,  shown.stoppable ? kStopCaption : "", shown.outcome};
        for (int column = 0; column < static_cast<int>(std::size(cells)); ++column) {
            std::wstring text = wide_from_utf8(cells[column]);
            ListView_SetItemText(list_, row, column, text.data());
        }
    }
    // Runs after the list has as many rows as the flow, so the selection it reads belongs to an
    // existing row.
    showReason();
    setText(file_name_, flow.file_text());
    setText(summary_, flow.summary_text());
    setText(watch_note_, flow.watch_note());
    ::EnableWindow(file_button_, flow.choose_enabled());
    ::EnableWindow(start_, flow.start_enabled());
    ::EnableWindow(retry_, flow.retry_enabled());
    ::SendMessageW(watch_, BM_SETCHECK, flow.watching() ? BST_CHECKED : BST_UNCHECKED, 0);
    ::EnableWindow(watch_, flow.watching() || flow.watch_enabled());
}
