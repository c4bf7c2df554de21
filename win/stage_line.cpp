/*
 * Rebuilds the label from the stage and both choices, reading the choices from the registry at
 * each call.
 */
#include "win/stage_line.h"

#include "window/stage_line.h"
#include "link/wide_text.h"
#include "win/remembered_choice.h"

void ShowStageLine(HWND label, const std::string& stage) {
    const UpdateChoices choices{RememberedChoice(kFastUpdateValue), RememberedChoice(kModuleCheckValue)};
    ::SetWindowTextW(label, wide_from_utf8(stage_line_text(stage, choices)).c_str());
}
