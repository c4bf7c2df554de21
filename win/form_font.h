// The windows' font: Tahoma, 11 pixels high at 96 dpi, where the system has
// it; otherwise the desktop's message font at that height. One font object
// per dpi, kept for the life of the program.
#pragma once

#include <windows.h>

HFONT FormFont(int dpi);
// Gives every child of `window` the font.
void ApplyFont(HWND window, HFONT font);
