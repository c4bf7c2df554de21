// What the several-devices window's buttons ask of its flow: the port list
// taken again, a port typed in, the file, "Начать", "Повторить" and a
// row's "Стоп".
#include "window/devices_window.h"

#include <algorithm>

#include "ports/port_name.h"
#include "window/devices_window_row.h"
#include "window/chosen_file.h"
#include "window/file_filter.h"

// Builds the new list in port-list order, then adds the typed rows left over. With rows COM3, COM5
// and a typed COM7, a list of COM5 and COM9 gives COM5, COM9, COM7.
void DevicesWindow::refresh() {
    // Dropping a row whose reader thread is still joinable would terminate the program.
    if (running()) return;
    std::vector<std::unique_ptr<Row>> listed;
    for (const std::string& item : side_.port_list()) {
        const BatchDevice device = device_from_port_list_item(item);
        // Rows already moved to the new list are null here, hence the test before the port is
        // compared.
        auto same = std::find_if(rows_.begin(), rows_.end(), [&](const std::unique_ptr<Row>& row) {
            return row && row->status.device.port == device.port;
        });
        if (same != rows_.end()) {
            (*same)->status.device.serial = device.serial;
            (*same)->gone = false;
            // Moving the row keeps its id, its last outcome and its typed mark.
            listed.push_back(std::move(*same));
            continue;
        }
        auto row = std::make_unique<Row>();
        row->id = ++next_id_;
        row->status.device = device;
        row->open_as = device.port;
        listed.push_back(std::move(row));
    }
    for (std::unique_ptr<Row>& row : rows_)
        if (row && row->typed) listed.push_back(std::move(row));
    rows_ = std::move(listed);
    side_.changed();
}

void DevicesWindow::add_port(const std::string& typed) {
    const std::string port = PortNameFromEntry(typed);
    if (port.empty()) {
        side_.show_message(kNoPortTyped);
        return;
    }
    // A port already listed gives its existing row, which from now on survives a refresh.
    Row& row = listed(port);
    row.typed = true;
    if (row.status.device.serial.empty()) row.status.device.serial = SerialFromEntry(typed);
    side_.changed();
}

void DevicesWindow::choose_file() {
    if (running()) return;
    std::optional<ChosenFile> chosen = side_.choose_file(firmware_file_filter());
    if (!chosen) return;
    if (const std::string refusal = chosen_file_refusal(*chosen); !refusal.empty()) {
        side_.show_message(refusal);
        return;
    }
    // Reached only after the check, so a refused or cancelled choice leaves the earlier file in
    // place.
    file_ = std::move(chosen);
    side_.changed();
}

void DevicesWindow::start() {
    if (!start_enabled()) return;
    refresh();
    if (rows_.empty()) {
        side_.show_message(kNoDevicesToFlash);
        return;
    }
    std::vector<Row*> all;
    // Collected after the refresh, which may have destroyed earlier rows.
    for (const std::unique_ptr<Row>& row : rows_) all.push_back(row.get());
    start_rows(all);
}

void DevicesWindow::retry() {
    if (!retry_enabled()) return;
    std::vector<Row*> failed;
    // A row still running is passed over even if its state is already Failed: start_row would
    // assign a new thread over its joinable reader.
    for (const std::unique_ptr<Row>& row : rows_)
        if (row->started && !row->running() && row->status.state == DeviceState::Failed) failed.push_back(row.get());
    start_rows(failed);
}

void DevicesWindow::stop(size_t index) {
    if (index >= rows_.size()) return;
    Row& row = *rows_[index];
    // The outcome text also marks that a stop was asked, so a second press does nothing until a
    // new start clears the status.
    if (!row.running() || !row.status.stopped.empty()) return;
    row.status.stopped = kStoppedByButtonOutcome;
    row.process->stop();
    side_.changed();
}
