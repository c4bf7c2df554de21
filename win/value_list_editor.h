// The key/value grid ValueListEditor1 of the settings window: a list view
// in report style under a title row "Key" | "Value", one row per setting.
// Values are edited in place (double click, Enter or F2 on a row opens an
// edit box over the value; Enter or leaving it keeps the text, Esc drops
// it); keys are read-only and the user can neither add nor delete rows.
// With no pairs the grid shows one empty row, as the original component
// does; RowCount() then is 2 (the title row counts as row 0).
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

class TValueListEditor {
public:
    TValueListEditor(HWND parent, int id);
    HWND Handle() const { return list_; }

    void ClearStrings();
    // Appends a row at the end.
    void InsertRow(const std::wstring& key, const std::wstring& value);
    int RowCount() const;
    // Column 0 the key, 1 the value; row 1 is the first pair.
    std::wstring Cells(int column, int row) const;
    void SetColumnWidths(int key_width, int value_width);

    // The parent hands on its WM_NOTIFY; true when it was the grid's.
    bool Notify(const NMHDR& header);
    // Opens the editor on the focused row's value (Enter on the grid, which
    // the dialog keys hand the window as IDOK).
    void EditFocusedRow();

private:
    void refill();
    void beginEdit(int item);
    void endEdit(bool keep);
    static LRESULT CALLBACK editProcedure(HWND edit, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                          DWORD_PTR self);

    HWND list_ = nullptr;
    HWND edit_ = nullptr;
    int edited_item_ = -1;
    std::vector<std::pair<std::wstring, std::wstring>> rows_;
};
