// The several-devices window's watch: the arrival source followed, the
// replug rule applied to what it sees, and the watch ended by the box, by the
// window's closing or by the source breaking down.
#include "window/devices_window.h"

#include <algorithm>

#include "window/devices_window_row.h"

void DevicesWindow::set_watch(bool on) {
    if (on && !watching_ && watch_enabled()) {
        if (!claim_) claim_ = gate_.try_claim();
        watching_ = static_cast<bool>(claim_);
    } else if (!on && watching_) {
        watching_ = false;
        end_when_idle();
    }
    side_.changed();
}

bool DevicesWindow::close() {
    std::string told;
    if (watching_) {
        set_watch(false);
        told = kWatchEndedByClosing;
    }
    const size_t at_work = static_cast<size_t>(
        std::count_if(rows_.begin(), rows_.end(), [](const std::unique_ptr<Row>& row) { return row->running(); }));
    if (at_work > 0) told += (told.empty() ? "" : " ") + devices_close_refusal(at_work);
    if (!told.empty()) side_.show_message(told);
    return at_work == 0;
}

void DevicesWindow::follow_arrivals(std::unique_ptr<DeviceArrivals> source) {
    if (arrivals_ || !source) return;
    arrivals_ = std::move(source);
    unseen_reason_ = arrivals_->unseen_reason();
    arrivals_seen_ = unseen_reason_.empty();
    side_.changed();
    arrivals_reader_ = std::thread([this, source = arrivals_.get(), alive = std::weak_ptr<const void>(alive_)] {
        while (const std::optional<DeviceArrival> arrival = source->next())
            side_.post([this, alive, arrival = *arrival] {
                if (alive.expired()) return;
                if (arrival.kind == DeviceArrival::Kind::Appeared)
                    device_appeared(arrival);
                else
                    device_gone(arrival.port);
            });
        // Stopped by this flow's end, or broken down.
        side_.post([this, alive, error = source->error()] {
            if (!alive.expired()) arrivals_ended(error);
        });
    });
}

void DevicesWindow::arrivals_ended(const std::string& error) {
    arrivals_seen_ = false;
    if (watching_) {
        set_watch(false);
        side_.show_message(watch_broken_text(error));
    }
    side_.changed();
}

void DevicesWindow::device_appeared(const DeviceArrival& arrival) {
    Row& row = listed(arrival.port);
    const std::string path = arrival.path.empty() ? arrival.port : arrival.path;
    row.gone = false;
    // A row at work names the device its update is for until that ends.
    if (!row.running()) {
        row.status.device.serial = ReplugRule::shown_serial(arrival.serial);
        row.open_as = path;
    }
    if (!watching_) {
        replug_.present(arrival.port, arrival.serial);
    } else if (const ReplugVerdict verdict = replug_.appeared(arrival.port, arrival.serial); verdict.start()) {
        // Another device on a port whose process still runs: after it.
        if (row.running()) {
            row.deferred = true;
            row.deferred_serial = arrival.serial;
            row.deferred_open_as = path;
        } else {
            row.rule_serial = arrival.serial;
            start_rows({&row}, true);
        }
    } else if (verdict.skipped() && !row.running()) {
        row.started = false;
        row.skipped = skipped_text(verdict);
    }
    side_.changed();
}

void DevicesWindow::device_gone(const std::string& port) {
    replug_.gone(port);
    auto row = std::find_if(rows_.begin(), rows_.end(),
                            [&](const std::unique_ptr<Row>& listed) { return listed->status.device.port == port; });
    if (row == rows_.end()) return;
    if ((*row)->deferred) {
        (*row)->deferred = false;
        replug_.ended(port, (*row)->deferred_serial);
    }
    // A row that tells how its update went stays; one that is typed too.
    if ((*row)->started || (*row)->running() || (*row)->typed)
        (*row)->gone = true;
    else
        rows_.erase(row);
    side_.changed();
}

