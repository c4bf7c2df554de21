// Whether the flash button has both copies of a raw image checked on the
// module after the normal update has written them (loader/flash_verify.h).
// Remembered (RememberedChoice.h, key "flash/verify"), off unless the user
// has turned it on: the checking program relies on the ROM routines of the
// module's published symbol table, and has been tried on the simulated
// device only. Off, the update ends as it always has.
//
// A checkable entry of the flash button's context menu ("Проверять прошивку
// на модуле"), added by AddModuleCheckChoice. The fast update checks the
// copies whatever this says.
#pragma once

class QAction;
class QWidget;

inline constexpr const char* kModuleCheckChoice = "Проверять прошивку на модуле";

bool ModuleCheckChosen();
void SetModuleCheckChosen(bool chosen);

// The context-menu entry on `button`, checked when the check is chosen.
QAction* AddModuleCheckChoice(QWidget* button);
