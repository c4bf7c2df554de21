// What the several-devices window shows of its flow: the rows' texts, the
// summary, and which controls may be used.
#include "window/devices_window.h"

#include <algorithm>

#include "texts/duration_text.h"
#include "window/devices_window_row.h"

bool DevicesWindow::start_enabled() const { return file_ && !running() && (claim_ || !gate_.busy()); }

bool DevicesWindow::retry_enabled() const {
    // A failed device may go again as soon as its own update has ended.
    return file_ && (claim_ || !gate_.busy()) && std::any_of(rows_.begin(), rows_.end(), [](const std::unique_ptr<Row>& row) {
               return row->started && !row->running() && row->status.state == DeviceState::Failed;
           });
}

bool DevicesWindow::watch_enabled() const { return arrivals_seen_ && file_ && (claim_ || !gate_.busy()); }

std::string DevicesWindow::file_text() const { return file_ ? file_->name : kNoFileChosen; }

std::string DevicesWindow::watch_note() const { return unseen_reason_.empty() ? "" : watch_unseen_note(unseen_reason_); }

DeviceRowText DevicesWindow::row(size_t index) const {
    const Row& row = *rows_.at(index);
    const DeviceStatus& status = row.status;
    DeviceRowText text;
    text.port = status.device.port;
    text.serial = status.device.serial.empty() ? "—" : status.device.serial;
    if (!row.started) {
        text.state = row.skipped.empty() ? kWaitingState : kSkippedState;
        text.outcome = row.skipped;
        return text;
    }
    text.percent = std::max(status.percent, 0);
    text.state = state_word(status);
    text.time = elapsed_text(status.seconds);
    text.stoppable = row.running() && status.stopped.empty();
    if (!row.running()) {
        for (const std::string& line : device_outcome(status)) text.outcome += (text.outcome.empty() ? "" : " ") + line;
        // A stop the user asked for is no failure, however its process ended.
        text.stopped = status.state == DeviceState::Failed &&
                       (!status.stopped.empty() || status.outcome == UpdateOutcome::Stopped);
        text.failed = status.state == DeviceState::Failed && !text.stopped;
    }
    return text;
}

std::string DevicesWindow::summary_text() const {
    if (running()) return "";
    size_t ended = 0, succeeded = 0;
    for (const std::unique_ptr<Row>& row : rows_) {
        if (!row->started) continue;
        ++ended;
        if (row->status.state == DeviceState::Succeeded) ++succeeded;
    }
    return ended == 0 ? "" : devices_summary_text(succeeded, ended);
}

