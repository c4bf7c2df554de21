// The program's message loop, and one step of it for the loops that wait
// inside a handler (a command's worker, see command_runner.h). Windows that
// want dialog keys (Tab between controls, Enter and Space on the focused
// button) register themselves; their messages go through IsDialogMessage.
#pragma once

#include <windows.h>

void AddDialogWindow(HWND window);
// Translates and dispatches one message taken from the queue.
void DispatchOne(MSG& message);
// Runs until WM_QUIT; returns its exit code.
int RunMessageLoop();
