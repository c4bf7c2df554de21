/*
 * Reads, writes and offers the fast-update choice under one shared key, so the menu entry and the
 * setting agree.
 */
#include "ui/FastUpdateSetting.h"

#include "ui/RememberedChoice.h"

namespace {

constexpr const char* kKey = "flash/fast";

}  // namespace

bool FastUpdateChosen() { return RememberedChoice(kKey); }

void SetFastUpdateChosen(bool chosen) { SetRememberedChoice(kKey, chosen); }

QAction* AddFastUpdateChoice(QWidget* button) { return AddRememberedChoice(button, kFastUpdateChoice, kKey, "FastUpdateChoice"); }
