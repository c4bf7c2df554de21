// The main window's stage line (the label beside "Погресс:"), drawn as
// window/stage_line.h decides: the command's stage, else the way of
// the next update with the choices remembered now. User-interface thread.
#pragma once

#include <windows.h>

#include <string>

void ShowStageLine(HWND label, const std::string& stage = {});
