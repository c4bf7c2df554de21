// The window driver's steps in the several-devices window (see
// window_driver.cpp for what each prints).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

int devices(HWND main, const char* file);
HWND openDevicesWindow(HWND main);
int devicesStart(HWND main, const char* file);
int devicesRetry(HWND main);
int devicesWatchClose(HWND main, const char* file);
int devicesStop(HWND main, const char* port, const char* file);
int devicesPorts(HWND main, const char* file, const std::vector<std::string>& ports);
// The several-devices window as it is on the screen, into a 24-bit BMP file.
int captureDevices(const char* bitmap);
