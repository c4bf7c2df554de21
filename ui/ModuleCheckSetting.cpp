/*
 * Ties one settings key to the remembered-choice helpers, so the getter, the setter and the menu
 * entry work on the same stored value.
 */
#include "ui/ModuleCheckSetting.h"

#include "ui/RememberedChoice.h"

namespace {

constexpr const char* kKey = "flash/verify";

}  // namespace

bool ModuleCheckChosen() { return RememberedChoice(kKey); }

void SetModuleCheckChosen(bool chosen) { SetRememberedChoice(kKey, chosen); }

QAction* AddModuleCheckChoice(QWidget* button) {
    return AddRememberedChoice(button, kModuleCheckChoice, kKey, "ModuleCheckChoice");
}
