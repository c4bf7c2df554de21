/*
 * Paints the bar and stop cells through the list view's custom-draw stages, and finds the row
 * whose stop cell lies under a point. The answers for the whole list and for a row only ask for
 * the next finer stage; the painting happens at the subitem stage. Percentages and button states
 * are read from DevicesWindow at each paint, so no copy is kept here.
 */
#include "win/device_cells.h"

#include <string>

#include "window/devices_window.h"
#include "link/wide_text.h"

namespace {

RECT cellRect(HWND list, int row, int column) {
    RECT cell{};
    ListView_GetSubItemRect(list, row, column, LVIR_BOUNDS, &cell);
    ::InflateRect(&cell, -2, -2);
    return cell;
}

void drawCentred(HDC dc, const std::string& text, RECT area, COLORREF colour) {
    std::wstring wide = wide_from_utf8(text);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, colour);
    ::DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void drawBar(HDC dc, RECT cell, int percent) {
    ::FillRect(dc, &cell, ::GetSysColorBrush(COLOR_WINDOW));
    RECT filled = cell;
    // Whole-number arithmetic, rounded down: a cell 76 pixels wide at 37 percent is filled for 76
    // * 37 / 100 = 28 pixels.
    filled.right = cell.left + (cell.right - cell.left) * percent / 100;
    ::FillRect(dc, &filled, ::GetSysColorBrush(COLOR_HIGHLIGHT));
    ::FrameRect(dc, &cell, ::GetSysColorBrush(COLOR_BTNSHADOW));
    // The percentage over the bar, as Qt's bar writes it.
    drawCentred(dc, std::to_string(percent) + "%", cell, ::GetSysColor(percent >= 50 ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
}

void drawStopButton(HDC dc, RECT cell, bool enabled) {
    ::DrawFrameControl(dc, &cell, DFC_BUTTON, DFCS_BUTTONPUSH | (enabled ? 0 : DFCS_INACTIVE));
    drawCentred(dc, kStopCaption, cell, ::GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
}

}  // namespace

LRESULT DrawDeviceCell(const NMLVCUSTOMDRAW& draw, const DevicesWindow& flow) {
    switch (draw.nmcd.dwDrawStage) {
        case CDDS_PREPAINT: return CDRF_NOTIFYITEMDRAW;
        case CDDS_ITEMPREPAINT: return CDRF_NOTIFYSUBITEMDRAW;
        case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
            const int row = static_cast<int>(draw.nmcd.dwItemSpec);
            // The list can hold rows the flow has already dropped until TDevicesForm::changed
            // trims it; those get the default drawing.
            if (row < 0 || static_cast<size_t>(row) >= flow.row_count()) return CDRF_DODEFAULT;
            const DeviceRowText shown = flow.row(static_cast<size_t>(row));
            const RECT cell = cellRect(draw.nmcd.hdr.hwndFrom, row, draw.iSubItem);
            if (draw.iSubItem == kBarColumn) drawBar(draw.nmcd.hdc, cell, shown.percent);
            else if (draw.iSubItem == kStopColumn) drawStopButton(draw.nmcd.hdc, cell, shown.stoppable);
            else return CDRF_DODEFAULT;
            // The item has text in these cells too; without this answer the control would draw it
            // over the painting.
            return CDRF_SKIPDEFAULT;
        }
        default: return CDRF_DODEFAULT;
    }
}

int StopCellAt(HWND list, POINT point) {
    LVHITTESTINFO hit{};
    hit.pt = point;
    if (ListView_SubItemHitTest(list, &hit) < 0 || hit.iSubItem != kStopColumn) return -1;
    return hit.iItem;
}
