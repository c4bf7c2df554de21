/*
 * Keeps the button's look in step with one stop request, which the scope class below installs in
 * the loader for the length of an update.
 */
#include "window/update_stop_button.h"

#include <utility>

UpdateStopButton::UpdateStopButton(Show show) : show_(std::move(show)) {}

StopButtonLook UpdateStopButton::look() const {
    StopButtonLook look;
    look.visible = running_;
    look.enabled = running_ && !request_.requested();
    look.caption = request_.requested() ? kStoppingCaption : kStopButtonCaption;
    return look;
}

void UpdateStopButton::update_started() {
    // Cleared before showing, or an earlier stop would leave the button disabled.
    request_.clear();
    running_ = true;
    if (show_) show_(look());
}

void UpdateStopButton::update_ended() {
    running_ = false;
    request_.clear();
    if (show_) show_(look());
}

bool UpdateStopButton::press() {
    // A second press changes nothing and reports false.
    if (!running_ || request_.requested()) return false;
    request_.request();
    if (show_) show_(look());
    return true;
}

StopButtonWhileRunning::StopButtonWhileRunning(UpdateStopButton* button) : button_(button) {
    if (!button_) return;
    button_->update_started();
    previous_ = loader_set_stop_request(&button_->request());
}

StopButtonWhileRunning::~StopButtonWhileRunning() {
    if (!button_) return;
    // The loader gets its former request back before update_ended() clears ours.
    loader_set_stop_request(previous_);
    button_->update_ended();
}
