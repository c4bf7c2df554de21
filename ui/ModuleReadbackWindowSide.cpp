/*
 * Answers the read-back flow with the main window's own widgets; the component, bar and label are
 * borrowed pointers, so they must outlive this side and the front end it hands out.
 */
#include "ui/ModuleReadbackWindowSide.h"

#include "ui/FlashButtonWindowSide.h"
#include "ui/WindowFrontEnd.h"
#include "ui/platform/SaveDialog.h"
#include "ui/platform/TVaComm.h"

#include <QFile>
#include <QProgressBar>

void ModuleReadbackWindowSide::check_port(const std::string& port) { CheckPortOpens(*com_, port); }

std::optional<ChosenFile> ModuleReadbackWindowSide::choose_save_file(const FileFilter& filter,
                                                                     const std::string& suggested) {
    const std::optional<QString> chosen = ChooseSaveFile(parent_, QString::fromStdString(file_filter_text(filter)),
                                                         QString::fromStdString(suggested));
    if (!chosen)
        return std::nullopt;
    // The same path twice: first in the encoding Qt uses for file names, then as UTF-8; the two
    // can differ where the locale is not UTF-8.
    return ChosenFile{QFile::encodeName(*chosen).toStdString(), chosen->toStdString()};
}

void ModuleReadbackWindowSide::reset_progress() {
    bar_->setValue(0);
}

std::unique_ptr<UpdateFrontEnd> ModuleReadbackWindowSide::update_front_end(UpdateKind kind, uint32_t image_bytes) {
    return std::make_unique<WindowFrontEnd>(bar_, stage_, kind, image_bytes);
}
