// The flash button's side in the Qt main window (window/flash_button.h):
// the port check and the packaged upload through the serial component COM
// and the window's send-and-wait exchange (on the user-interface thread, its
// waits run the event loop), the file dialog OpenDialog1, the choices of the
// button's menu, PB_Upload with the stage line for the progress, and
// "Стоп" beside the button.
#pragma once

#include "window/flash_button.h"
#include "ui/ComPackagedLink.h"

class QLabel;
class QProgressBar;
class QWidget;
class TOpenDialog;
class TVaComm;

// Opens and closes the serial component on `port` at 9600 baud: the
// component's error, which names the port, ends a command before any work.
void CheckPortOpens(TVaComm& com, const std::string& port);

struct FlashButtonControls {
    TVaComm* com;
    ComSendWait send_wait;
    TOpenDialog* dialog;
    QWidget* dialog_parent;
    QProgressBar* bar;
    QLabel* stage;
    UpdateStopButton* stop = nullptr;  // "Стоп" beside the button
};

class FlashButtonWindowSide : public FlashButtonSide {
public:
    explicit FlashButtonWindowSide(FlashButtonControls controls) : c_(std::move(controls)) {}
    void check_port(const std::string& port) override;
    std::optional<ChosenFile> choose_file(const FileFilter& filter) override;
    bool fast_update_chosen() override;
    bool module_check_chosen() override;
    void reset_progress() override;
    std::unique_ptr<UpdateFrontEnd> update_front_end(UpdateKind kind, uint32_t image_bytes) override;
    std::unique_ptr<PackagedLink> packaged_link(const std::string& port) override;
    bool packaged_link_on_worker() const override { return false; }
    UpdateStopButton* stop_button() override { return c_.stop; }

private:
    FlashButtonControls c_;
};
