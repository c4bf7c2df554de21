// The window driver's step for "Стоп" in the main window (see
// window_driver.cpp for what it prints).
#pragma once

#include <windows.h>

#include <string>

int flashStop(HWND main, const char* port, const char* file, const std::string& how);
