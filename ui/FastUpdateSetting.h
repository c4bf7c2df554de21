// Whether the flash button runs the fast update (update/fast_update.h) for a
// raw image instead of the normal one. Remembered (RememberedChoice.h, key
// "flash/fast"), off unless the user has turned it on; the normal update
// stays the default until the fast one has been tried on real modules.
//
// The window's layout stays as it is: the choice is a checkable entry of the
// flash button's context menu ("Быстрая прошивка"), added by
// AddFastUpdateChoice.
#pragma once

class QAction;
class QWidget;

inline constexpr const char* kFastUpdateChoice = "Быстрая прошивка";

bool FastUpdateChosen();
void SetFastUpdateChosen(bool chosen);

// The context-menu entry on `button`, checked when the fast update is chosen.
QAction* AddFastUpdateChoice(QWidget* button);
