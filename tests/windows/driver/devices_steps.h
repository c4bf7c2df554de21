// The window driver's steps in the several-devices window (see
// window_driver.cpp for what each prints).
#pragma once

#include <windows.h>

int devices(HWND main, const char* file);
HWND openDevicesWindow(HWND main);
int devicesStart(HWND main, const char* file);
int devicesRetry(HWND main);
int devicesWatchClose(HWND main, const char* file);
int devicesStop(HWND main, const char* port, const char* file);
