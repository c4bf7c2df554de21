// The several-devices window's rows and their devices' processes: a row
// for each port, its update started in a process of its own, what that
// process says applied to the row, and the row's end in the record.
#include "window/devices_window.h"

#include <algorithm>
#include <ctime>
#include <thread>

#include "devices/device_process.h"
#include "update/image_kind.h"
#include "window/devices_window_row.h"
#include "window/flash_record.h"
#include "window/record_writer.h"
#include "window/window_timer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kTimeStep(1);
constexpr int kExitFailure = 1;

}  // namespace

DevicesWindow::DevicesWindow(DevicesWindowSide& side, CommandGate& gate, FlashRecord* record, std::string program)
    : side_(side), gate_(gate), gate_alive_(gate.lifetime()), record_(record), program_(std::move(program)) {
    // Another command starting or ending in the main window changes what
    // may start here.
    gate_listener_ = gate.on_busy_changed([this](bool) { side_.changed(); });
    if (record_) {
        writer_ = std::make_unique<RecordWriter>(
            [record = record_](const UpdateRecordRow& row) { return record->append(row); },
            [this](const std::string& notice) {
                side_.post([this, alive = std::weak_ptr<const void>(alive_), notice] {
                    if (!alive.expired()) side_.show_message(notice);
                });
            });
    }
}

DevicesWindow::~DevicesWindow() {
    if (arrivals_) arrivals_->stop();
    if (arrivals_reader_.joinable()) arrivals_reader_.join();
    // The devices' processes are left to end: one cut short would leave its
    // module half written.
    for (const std::unique_ptr<Row>& row : rows_)
        if (row->reader.joinable()) row->reader.join();
    writer_.reset();
    alive_.reset();
    side_.timer().stop();
    if (!gate_alive_.expired()) {
        gate_.forget(gate_listener_);
        claim_.release();
    }
}

DevicesWindow::Row* DevicesWindow::find(unsigned id) {
    for (const std::unique_ptr<Row>& row : rows_)
        if (row->id == id) return row.get();
    return nullptr;
}

DevicesWindow::Row* DevicesWindow::row_on(const std::string& port) {
    for (const std::unique_ptr<Row>& row : rows_)
        if (row->status.device.port == port) return row.get();
    return nullptr;
}

DevicesWindow::Row& DevicesWindow::listed(const std::string& port) {
    if (Row* row = row_on(port)) return *row;
    rows_.push_back(std::make_unique<Row>());
    Row& row = *rows_.back();
    row.id = ++next_id_;
    row.status.device.port = port;
    row.open_as = port;
    return row;
}

bool DevicesWindow::running() const {
    return std::any_of(rows_.begin(), rows_.end(), [](const std::unique_ptr<Row>& row) { return row->running(); });
}

std::vector<std::string> DevicesWindow::update_options() const {
    std::vector<std::string> options;
    // A package goes to the device's own loader, whatever the menu says.
    if (image_kind(file_->name) == ImageKind::Raw) {
        if (side_.fast_update_chosen())
            options.push_back("--fast");
        else if (side_.module_check_chosen())
            options.push_back("--verify");
    }
    options.insert(options.end(), {"--", file_->path});
    return options;
}

void DevicesWindow::start_rows(const std::vector<Row*>& rows, bool from_watch) {
    if (!claim_) claim_ = gate_.try_claim();
    if (!claim_) return;
    // However starting goes, the gate is not kept with nothing at work.
    struct IdleCheck {
        DevicesWindow& window;
        ~IdleCheck() { window.end_when_idle(); }
    } idle_check{*this};
    for (Row* row : rows) start_row(*row, from_watch);
    if (running() && !side_.timer().active()) side_.timer().start(kTimeStep, [this] { tick(); });
    side_.changed();
}

void DevicesWindow::start_row(Row& row, bool from_watch) {
    // A fresh status: only the device is kept from the last update.
    DeviceStatus fresh;
    fresh.device = row.status.device;
    row.status = std::move(fresh);
    row.started = true;
    row.gone = false;
    row.skipped.clear();
    if (!from_watch) {
        row.rule_serial = row.status.device.serial;
        replug_.started(row.status.device.port, row.rule_serial);
    }
    row.began = Clock::now();
    row.options = update_options();
    std::string error;
    const std::string command_log = side_.command_log_path();
    const std::string log = command_log.empty() ? "" : log_names_.next(command_log, row.status.device.port);
    row.process = start_device_process(program_, device_arguments("flash", row.open_as, log, row.options), error);
    if (!row.process) {
        row.status.messages.push_back(process_not_started_text(error));
        finish(row, ProcessEnd{ProcessEnd::Kind::Exited, kExitFailure, ""});
        replug_.ended(row.status.device.port, row.rule_serial);
        return;
    }
    const unsigned id = row.id;
    row.reader = std::thread([this, process = row.process.get(), id, alive = std::weak_ptr<const void>(alive_)] {
        std::string output;
        read_device_process(*process, output, [&](const std::string& line) {
            side_.post([this, alive, id, line] {
                if (!alive.expired()) on_line(id, line);
            });
        });
        const ProcessEnd end = process->wait();
        side_.post([this, alive, id, end] {
            if (!alive.expired()) on_end(id, end);
        });
    });
}

void DevicesWindow::on_line(unsigned id, const std::string& line) {
    Row* row = find(id);
    if (!row) return;
    apply_device_line(row->status, line);
    side_.changed();
}

void DevicesWindow::on_end(unsigned id, const ProcessEnd& end) {
    Row* row = find(id);
    if (!row) return;
    if (row->reader.joinable()) row->reader.join();
    row->process.reset();
    finish(*row, end);
    // Pulled out and plugged in again while it ran: again, where it is now.
    if (const std::optional<std::string> again = replug_.ended(row->status.device.port, row->rule_serial)) {
        Row* there = row_on(*again);
        if (watching_ && there && !there->running()) {
            there->rule_serial = row->rule_serial;
            start_rows({there}, true);
        } else {
            // Not taken now: the rule forgets the start it counted.
            replug_.ended(*again, row->rule_serial);
        }
    }
    if (row->deferred) {
        row->deferred = false;
        row->rule_serial = row->deferred_serial;
        row->status.device.serial = ReplugRule::shown_serial(row->deferred_serial);
        row->open_as = row->deferred_open_as;
        if (watching_) start_rows({row}, true);
        else replug_.ended(row->status.device.port, row->rule_serial);
    }
    // Drawn ended before the gate goes back: whoever looks never sees the
    // main window's commands free while this window still seems at work.
    side_.changed();
    end_when_idle();
}

void DevicesWindow::finish(Row& row, const ProcessEnd& end) {
    apply_process_end(row.status, end, std::chrono::duration<double>(Clock::now() - row.began).count());
    if (!writer_) return;
    UpdateRecordRow image_row;
    image_row.image = file_->name;
    writer_->append(device_record_row(row.status, image_row, row.options, std::time(nullptr)));
}

void DevicesWindow::end_when_idle() {
    if (running() || watching_) return;
    side_.timer().stop();
    claim_.release();
}

void DevicesWindow::tick() {
    for (const std::unique_ptr<Row>& row : rows_)
        if (row->running()) row->status.seconds = std::chrono::duration<double>(Clock::now() - row->began).count();
    if (running()) side_.timer().start(kTimeStep, [this] { tick(); });
    side_.changed();
}
