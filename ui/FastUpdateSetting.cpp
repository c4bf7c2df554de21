#include "ui/FastUpdateSetting.h"

#include "ui/RememberedChoice.h"

namespace {

constexpr const char* kKey = "flash/fast";

}  // namespace

bool FastUpdateChosen() { return RememberedChoice(kKey); }

void SetFastUpdateChosen(bool chosen) { SetRememberedChoice(kKey, chosen); }

void AddFastUpdateChoice(QWidget* button) { AddRememberedChoice(button, kFastUpdateChoice, kKey, "FastUpdateChoice"); }
