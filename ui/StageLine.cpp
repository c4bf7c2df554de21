/*
 * Rebuilds the label's whole text from the given stage and both stored choices, read anew at each
 * call.
 */
#include "ui/StageLine.h"

#include "window/stage_line.h"
#include "ui/FastUpdateSetting.h"
#include "ui/ModuleCheckSetting.h"

#include <QLabel>

void ShowStageLine(QLabel* label, const std::string& stage) {
    label->setText(QString::fromStdString(stage_line_text(stage, {FastUpdateChosen(), ModuleCheckChosen()})));
}
