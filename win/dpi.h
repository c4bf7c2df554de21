// The layout is given in pixels at 96 dpi; each window scales it by the dpi
// of the monitor it is created on (the program is per-monitor aware).
#pragma once

#include <windows.h>

int WindowDpi(HWND window);
// `pixels` at 96 dpi, at `dpi`.
inline int Scaled(int pixels, int dpi) { return ::MulDiv(pixels, dpi, 96); }
// Places a child at a layout rectangle given at 96 dpi.
void PlaceScaled(HWND child, int left, int top, int width, int height, int dpi);
// The outer size for a client area (at 96 dpi) of a window of this style.
SIZE OuterSizeFor(int client_width, int client_height, DWORD style, DWORD ex_style, int dpi);
// Centres `window` on the work area of its monitor, or over `over` when given.
void CentreWindow(HWND window, HWND over = nullptr);
