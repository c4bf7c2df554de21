/*
 * Answers the flash flow's requests with the main window's own controls. They are borrowed through
 * the pointers in c_ and must outlive this object. The port check and the packaged upload share
 * one serial component, and each closes it before naming its port.
 */
#include "ui/FlashButtonWindowSide.h"

#include "ui/ComPackagedLink.h"
#include "ui/FastUpdateSetting.h"
#include "ui/ModuleCheckSetting.h"
#include "ui/WindowFrontEnd.h"
#include "ui/platform/OpenDialog.h"
#include "ui/platform/TVaComm.h"

#include <QFile>
#include <QProgressBar>

// Afterwards the component is closed but keeps this port and 9600 baud as its settings.
void CheckPortOpens(TVaComm& com, const std::string& port) {
    com.Close();
    com.SetDeviceName(QString::fromLocal8Bit(port));
    com.SetBaudrate(br9600);
    com.Open();
    com.Close();
}

void FlashButtonWindowSide::check_port(const std::string& port) { CheckPortOpens(*c_.com, port); }

std::optional<ChosenFile> FlashButtonWindowSide::choose_file(const FileFilter& filter) {
    c_.dialog->Filter = QString::fromStdString(file_filter_text(filter));
    if (!c_.dialog->Execute(c_.dialog_parent))
        return std::nullopt;
    const QString chosen = c_.dialog->FileName;
    return ChosenFile{QFile::encodeName(chosen).toStdString(), chosen.toStdString()};
}

bool FlashButtonWindowSide::fast_update_chosen() {
    return FastUpdateChosen();
}

bool FlashButtonWindowSide::module_check_chosen() {
    return ModuleCheckChosen();
}

void FlashButtonWindowSide::reset_progress() {
    c_.bar->setValue(0);
}

std::unique_ptr<UpdateFrontEnd> FlashButtonWindowSide::update_front_end(UpdateKind kind, uint32_t image_bytes) {
    return std::make_unique<WindowFrontEnd>(c_.bar, c_.stage, kind, image_bytes);
}

// Only names the port and does not open it; the baud rate stays as it was last set.
std::unique_ptr<PackagedLink> FlashButtonWindowSide::packaged_link(const std::string& port) {
    c_.com->Close();
    c_.com->SetDeviceName(QString::fromLocal8Bit(port));
    return std::make_unique<ComPackagedLink>(*c_.com, c_.send_wait);
}
