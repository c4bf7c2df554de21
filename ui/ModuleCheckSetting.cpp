#include "ui/ModuleCheckSetting.h"

#include "ui/RememberedChoice.h"

namespace {

constexpr const char* kKey = "flash/verify";

}  // namespace

bool ModuleCheckChosen() { return RememberedChoice(kKey); }

void SetModuleCheckChosen(bool chosen) { SetRememberedChoice(kKey, chosen); }

void AddModuleCheckChoice(QWidget* button) {
    AddRememberedChoice(button, kModuleCheckChoice, kKey, "ModuleCheckChoice");
}
