// The several-devices window's list view draws two cells of each row itself
// (win/devices_form.h): the bar, filled and with its percentage as the Qt
// window's progress bar shows it, and the "Стоп" button, pushed by a click
// in its cell.
#pragma once

#include <windows.h>

#include <commctrl.h>

class DevicesWindow;

// The answer to the list view's NM_CUSTOMDRAW.
LRESULT DrawDeviceCell(const NMLVCUSTOMDRAW& draw, const DevicesWindow& flow);

// The row whose "Стоп" cell holds `point` (the list's client coordinates);
// -1 when none does.
int StopCellAt(HWND list, POINT point);
