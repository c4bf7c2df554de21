#include "win/devices_form.h"

#include <commctrl.h>

#include <iterator>

#include "flow/port_list.h"
#include "flow/setupapi_ports.h"
#include "link/utf8_path.h"
#include "win/command_runner.h"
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
constexpr int kClientHeight = 300;
constexpr int kColumnWidths[] = {110, 110, 60, 90, 50, 320};

void setText(HWND control, const std::string& text) { ::SetWindowTextW(control, wide_from_utf8(text).c_str()); }

}  // namespace

TDevicesForm::TDevicesForm(HWND owner, CommandRunner& commands, FlashRecord* record, const std::string& program)
    : commands_(commands), owner_(owner) {
    RegisterFormClass<TDevicesForm>(kClassName);
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    window_ = ::CreateWindowExW(0, kClassName, wide_from_utf8(kDevicesWindowTitle).c_str(), WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, kClientWidth, kClientHeight, owner, nullptr, instance,
                                this);
    auto control = [&](const wchar_t* type, const std::string& text, DWORD style, int id) {
        return ::CreateWindowExW(0, type, wide_from_utf8(text).c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10,
                                 window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    };
    file_button_ = control(L"BUTTON", kChooseFileCaption, WS_TABSTOP | BS_PUSHBUTTON, kDevicesFileButtonId);
    file_name_ = control(L"STATIC", "", SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_PATHELLIPSIS, kDevicesFileNameId);
    list_ = ::CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_NOSORTHEADER | LVS_SINGLESEL, 0, 0,
                              10, 10, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kDevicesListId)), instance,
                              nullptr);
    ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    for (size_t column = 0; column < std::size(kDeviceColumnTitles); ++column) {
        std::wstring title = wide_from_utf8(kDeviceColumnTitles[column]);
        LVCOLUMNW header{};
        header.mask = LVCF_TEXT | LVCF_WIDTH;
        header.pszText = title.data();
        header.cx = kColumnWidths[column];
        ListView_InsertColumn(list_, static_cast<int>(column), &header);
    }
    watch_ = control(L"BUTTON", kWatchCaption, WS_TABSTOP | BS_AUTOCHECKBOX, kDevicesWatchId);
    start_ = control(L"BUTTON", kStartCaption, WS_TABSTOP | BS_PUSHBUTTON, kDevicesStartId);
    retry_ = control(L"BUTTON", kRetryCaption, WS_TABSTOP | BS_PUSHBUTTON, kDevicesRetryId);
    layOut(WindowDpi(window_));
    AddDialogWindow(window_);
    flow_ = std::make_unique<DevicesWindow>(static_cast<DevicesWindowSide&>(*this), commands.Gate(), record, program);
    changed();
}

TDevicesForm::~TDevicesForm() {
    // The flow calls back into this window until it is gone.
    flow_.reset();
}

void TDevicesForm::layOut(int dpi) {
    const SIZE outer = OuterSizeFor(kClientWidth, kClientHeight, WS_OVERLAPPEDWINDOW, 0, dpi);
    ::SetWindowPos(window_, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ApplyFont(window_, FormFont(dpi));
    PlaceScaled(file_button_, 8, 8, 75, 25, dpi);
    PlaceScaled(file_name_, 91, 14, 661, 13, dpi);
    PlaceScaled(list_, 8, 41, 744, 210, dpi);
    for (size_t column = 0; column < std::size(kColumnWidths); ++column)
        ListView_SetColumnWidth(list_, static_cast<int>(column), Scaled(kColumnWidths[column], dpi));
    PlaceScaled(watch_, 8, 265, 400, 17, dpi);
    PlaceScaled(start_, 594, 261, 75, 25, dpi);
    PlaceScaled(retry_, 677, 261, 75, 25, dpi);
}

LRESULT TDevicesForm::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_COMMAND:
            if (HIWORD(wparam) != BN_CLICKED) break;
            if (LOWORD(wparam) == kDevicesFileButtonId) Guarded([this] { flow_->choose_file(); });
            if (LOWORD(wparam) == kDevicesStartId) Guarded([this] { flow_->start(); });
            if (LOWORD(wparam) == kDevicesRetryId) Guarded([this] { flow_->retry(); });
            if (LOWORD(wparam) == kDevicesWatchId)
                Guarded([this] { flow_->set_watch(::SendMessageW(watch_, BM_GETCHECK, 0, 0) == BST_CHECKED); });
            return 0;
        case WM_CLOSE:
            // The window stays while its devices are updated.
            if (!flow_->may_close()) {
                Guarded([] { ShowMessage(CommandGate::close_refusal()); });
                return 0;
            }
            ::ShowWindow(window_, SW_HIDE);
            return 0;
        case WM_DPICHANGED:
            layOut(HIWORD(wparam));
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(window_, message, wparam, lparam);
}

void TDevicesForm::Show() {
    const bool shown = ::IsWindowVisible(window_) != FALSE;
    if (!shown) {
        CentreWindow(window_, owner_);
        Guarded([this] { flow_->refresh(); });
    }
    ::ShowWindow(window_, SW_SHOW);
    ::SetForegroundWindow(window_);
}

std::vector<std::string> TDevicesForm::port_list() { return BuildPortList(SetupApiSerialPorts()).items; }

std::optional<ChosenFile> TDevicesForm::choose_file(const FileFilter& filter) {
    return ChooseFirmwareFile(window_, filter);
}

bool TDevicesForm::fast_update_chosen() { return RememberedChoice(kFastUpdateValue); }

bool TDevicesForm::module_check_chosen() { return RememberedChoice(kModuleCheckValue); }

void TDevicesForm::show_message(const std::string& text) { ShowMessage(text); }

void TDevicesForm::post(std::function<void()> job) { CommandRunner::PostToUiThread(std::move(job)); }

std::string TDevicesForm::command_log_path() { return commands_.LogPath(); }

void TDevicesForm::changed() {
    if (!flow_) return;
    const DevicesWindow& flow = *flow_;
    const int rows = static_cast<int>(flow.row_count());
    while (ListView_GetItemCount(list_) > rows) ListView_DeleteItem(list_, ListView_GetItemCount(list_) - 1);
    while (ListView_GetItemCount(list_) < rows) {
        LVITEMW item{};
        item.iItem = ListView_GetItemCount(list_);
        ListView_InsertItem(list_, &item);
    }
    for (int row = 0; row < rows; ++row) {
        const DeviceRowText shown = flow.row(static_cast<size_t>(row));
        const std::string cells[] = {shown.port, shown.serial, shown.state == kWaitingState ? "" : std::to_string(shown.percent) + " %",
                                     shown.state, shown.time, shown.outcome};
        for (int column = 0; column < static_cast<int>(std::size(cells)); ++column) {
            std::wstring text = wide_from_utf8(cells[column]);
            ListView_SetItemText(list_, row, column, text.data());
        }
    }
    setText(file_name_, flow.file_text());
    ::EnableWindow(file_button_, flow.choose_enabled());
    ::EnableWindow(start_, flow.start_enabled());
    ::EnableWindow(retry_, flow.retry_enabled());
    ::SendMessageW(watch_, BM_SETCHECK, flow.watching() ? BST_CHECKED : BST_UNCHECKED, 0);
    ::EnableWindow(watch_, flow.watching() || flow.watch_enabled());
}
