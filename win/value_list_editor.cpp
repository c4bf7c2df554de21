/*
 * Keeps key/value pairs in rows_ and mirrors them in a list view, where item i shows rows_[i]. An
 * edit opens a small edit box over the value cell, and ending it either writes the text to both
 * the pair and the list or drops it. A non-null edit_ means an edit is open, and whatever changes
 * the rows ends it first. The parent has to pass its WM_NOTIFY messages to Notify, or double
 * clicks and keys on the list do nothing.
 */
#include "win/value_list_editor.h"

#include <windows.h>

#include <commctrl.h>

TValueListEditor::TValueListEditor(HWND parent, int id) {
    list_ = ::CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS |
                                  LVS_NOSORTHEADER,
                              0, 0, 10, 10, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                              ::GetModuleHandleW(nullptr), nullptr);
    ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    const wchar_t* titles[] = {L"Key", L"Value"};
    for (int column = 0; column < 2; ++column) {
        LVCOLUMNW header{};
        header.mask = LVCF_TEXT | LVCF_WIDTH;
        // The structure wants a writable pointer, but inserting a column just reads the title.
        header.pszText = const_cast<wchar_t*>(titles[column]);
        header.cx = 100;
        ListView_InsertColumn(list_, column, &header);
    }
    refill();
}

void TValueListEditor::SetColumnWidths(int key_width, int value_width) {
    ListView_SetColumnWidth(list_, 0, key_width);
    ListView_SetColumnWidth(list_, 1, value_width);
}

// An open edit is dropped before the rows go, since its item number would no longer name a pair.
void TValueListEditor::ClearStrings() {
    endEdit(false);
    rows_.clear();
    refill();
}

// The whole list is filled again, which also removes the empty row shown while there were no
// pairs. An open edit is dropped, because its text box lies over an item about to be deleted.
void TValueListEditor::InsertRow(const std::wstring& key, const std::wstring& value) {
    endEdit(false);
    rows_.emplace_back(key, value);
    refill();
}

// The title row counts too: three pairs give 4.
int TValueListEditor::RowCount() const { return rows_.empty() ? 2 : static_cast<int>(rows_.size()) + 1; }

std::wstring TValueListEditor::Cells(int column, int row) const {
    // Row 0, the title row, gives an empty text like any place outside the pairs, so callers may
    // ask for the empty grid's row 1 without a check.
    if (row < 1 || row > static_cast<int>(rows_.size()) || column < 0 || column > 1) return L"";
    const auto& pair = rows_[static_cast<size_t>(row - 1)];
    return column == 0 ? pair.first : pair.second;
}

void TValueListEditor::refill() {
    ListView_DeleteAllItems(list_);
    // The one empty row of an empty grid is shown, but holds no pair.
    const size_t shown = rows_.empty() ? 1 : rows_.size();
    for (size_t i = 0; i < shown; ++i) {
        // Copies, because the list view's structures take writable pointers; the control keeps its
        // own copy of the text.
        std::wstring key = rows_.empty() ? L"" : rows_[i].first;
        std::wstring value = rows_.empty() ? L"" : rows_[i].second;
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(i);
        item.pszText = key.data();
        ListView_InsertItem(list_, &item);
        ListView_SetItemText(list_, static_cast<int>(i), 1, value.data());
    }
}

bool TValueListEditor::Notify(const NMHDR& header) {
    if (header.hwndFrom != list_) return false;
    switch (header.code) {
        case NM_DBLCLK: {
            // The header is the first member of the larger structure, and the notification code
            // tells which structure it is, so the cast holds just within its own case.
            const auto& activate = reinterpret_cast<const NMITEMACTIVATE&>(header);
            // A double click below the last row reports item -1.
            if (activate.iItem >= 0) beginEdit(activate.iItem);
            return true;
        }
        case LVN_KEYDOWN: {
            const auto& key = reinterpret_cast<const NMLVKEYDOWN&>(header);
            if (key.wVKey == VK_F2 || key.wVKey == VK_RETURN) EditFocusedRow();
            return true;
        }
        default:
            return false;
    }
}

void TValueListEditor::EditFocusedRow() {
    const int item = ListView_GetNextItem(list_, -1, LVNI_FOCUSED);
    if (item >= 0) beginEdit(item);
}

// Any edit still open is ended first with its text kept, even if the new item turns out to have no
// pair.
void TValueListEditor::beginEdit(int item) {
    endEdit(true);
    // The empty row of an empty grid has no pair to edit.
    if (item < 0 || item >= static_cast<int>(rows_.size())) return;
    RECT cell{};
    // The rectangle is in the list's client coordinates, which is why the edit box is made a child
    // of the list and not of the parent window.
    ListView_GetSubItemRect(list_, item, 1, LVIR_BOUNDS, &cell);
    edited_item_ = item;
    edit_ = ::CreateWindowExW(0, L"EDIT", rows_[static_cast<size_t>(item)].second.c_str(),
                              WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, cell.left, cell.top,
                              cell.right - cell.left, cell.bottom - cell.top, list_, nullptr,
                              ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(edit_, WM_SETFONT, ::SendMessageW(list_, WM_GETFONT, 0, 0), FALSE);
    ::SetWindowSubclass(edit_, &TValueListEditor::editProcedure, 1, reinterpret_cast<DWORD_PTR>(this));
    ::SendMessageW(edit_, EM_SETSEL, 0, -1);
    ::SetFocus(edit_);
}

// Closes the edit box, storing its text if keep is set; without an open box it does nothing.
void TValueListEditor::endEdit(bool keep) {
    if (!edit_) return;
    HWND edit = edit_;
    edit_ = nullptr;  // the focus change below comes back here
    if (keep && edited_item_ >= 0 && edited_item_ < static_cast<int>(rows_.size())) {
        const int length = ::GetWindowTextLengthW(edit);
        // One place more for the closing null that GetWindowTextW writes: "abc" needs 4, and the
        // text is cut back to 3 below.
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        ::GetWindowTextW(edit, text.data(), length + 1);
        text.resize(static_cast<size_t>(length));
        rows_[static_cast<size_t>(edited_item_)].second = text;
        ListView_SetItemText(list_, edited_item_, 1, text.data());
    }
    edited_item_ = -1;
    ::DestroyWindow(edit);
}

LRESULT CALLBACK TValueListEditor::editProcedure(HWND edit, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                                 DWORD_PTR self) {
    // The pointer was given when the box was subclassed, so the grid must outlive an open edit
    // box.
    auto* grid = reinterpret_cast<TValueListEditor*>(self);
    switch (message) {
        case WM_GETDLGCODE:
            // Claims Enter and Esc for the box, which dialog-style key handling would otherwise
            // take for the window's buttons.
            return DLGC_WANTALLKEYS | ::DefSubclassProc(edit, message, wparam, lparam);
        case WM_KEYDOWN:
            if (wparam == VK_RETURN || wparam == VK_ESCAPE) {
                // endEdit destroys the edit box, so the message must not be passed on afterwards;
                // the focus goes back to the list for further keyboard use.
                HWND list = grid->list_;
                grid->endEdit(wparam == VK_RETURN);
                ::SetFocus(list);
                return 0;
            }
            break;
        case WM_CHAR:
            if (wparam == L'\r' || wparam == 0x1B) return 0;  // no beep
            break;
        case WM_KILLFOCUS:
            // Leaving the box keeps its text. When endEdit itself destroys the box, edit_ is
            // already null, so this does not run a second time.
            if (grid->edit_ == edit) grid->endEdit(true);
            return 0;
        case WM_NCDESTROY:
            ::RemoveWindowSubclass(edit, &TValueListEditor::editProcedure, 1);
            break;
        default:
            break;
    }
    return ::DefSubclassProc(edit, message, wparam, lparam);
}
