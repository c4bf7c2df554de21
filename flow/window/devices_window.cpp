/*
 * Updates several devices at once from one firmware file, each through a process of its own. Rows
 * come from the port list or from arrivals; start, retry and a watched arrival all lead through
 * start_rows to start_row, which launches the process and a thread that reads its output. That
 * thread changes no row itself: it posts the lines and the end through side_, and on_line, on_end
 * and finish apply them there. One claim on the gate covers the whole batch and the watch, and
 * end_when_idle gives it back once neither needs it.
 */
#include "flow/window/devices_window.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <thread>

#include "flow/device_process.h"
#include "flow/flash_texts.h"
#include "flow/image_kind.h"
#include "flow/window/file_filter.h"
#include "flow/window/flash_record.h"
#include "flow/window/record_writer.h"
#include "flow/window/window_timer.h"
#include "link/utf8_path.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kTimeStep(1);
constexpr int kExitFailure = 1;

// False also when the path cannot be looked at, so a missing file and a folder get the same
// answer.
bool regular_file(const std::string& path) {
    struct stat info;
    return utf8_stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

// One device's line in the window. Rows are held by pointer, so a Row* collected by start or retry
// stays good while rows_ grows; posted work looks its row up by id instead.
struct DevicesWindow::Row {
    unsigned id = 0;
    DeviceStatus status;
    bool started = false;  // updated, or being updated, in this window
    bool gone = false;     // unplugged since it was last updated
    std::string open_as;   // what its process opens: the port, or the path the arrival source gave
    std::vector<std::string> options;  // its process's, for the record
    std::unique_ptr<DeviceProcess> process;
    std::thread reader;
    Clock::time_point began;

    // True from the reader's start until on_end joins it: a process that has already exited counts
    // as running until its end has been handled.
    bool running() const { return reader.joinable(); }
};

DevicesWindow::DevicesWindow(DevicesWindowSide& side, CommandGate& gate, FlashRecord* record, std::string program)
    : side_(side), gate_(gate), gate_alive_(gate.lifetime()), record_(record), program_(std::move(program)) {
    // Another command starting or ending in the main window changes what
    // may start here.
    gate_listener_ = gate.on_busy_changed([this](bool) { side_.changed(); });
    if (record_) {
        writer_ = std::make_unique<RecordWriter>(
            [record = record_](const UpdateRecordRow& row) { return record->append(row); },
            [this](const std::string& notice) {
                // The notice comes from the writer's thread, so it is posted; if the window has
                // gone by the time it is handled, it is dropped.
                side_.post([this, alive = std::weak_ptr<const void>(alive_), notice] {
                    if (!alive.expired()) side_.show_message(notice);
                });
            });
    }
}

DevicesWindow::~DevicesWindow() {
    // Stopped before the join, because the reader leaves its loop only when next() returns
    // nothing.
    if (arrivals_) arrivals_->stop();
    if (arrivals_reader_.joinable()) arrivals_reader_.join();
    // The devices' processes are left to end: one cut short would leave its
    // module half written.
    for (const std::unique_ptr<Row>& row : rows_)
        if (row->reader.joinable()) row->reader.join();
    writer_.reset();
    // From here on, posted work that has not run yet finds `alive` expired and leaves the window
    // alone.
    alive_.reset();
    side_.timer().stop();
    if (!gate_alive_.expired()) {
        // The listener goes before the claim: releasing the claim tells the gate's listeners, and
        // this one would call a window that is being torn down.
        gate_.forget(gate_listener_);
        claim_.release();
    }
}

DevicesWindow::Row* DevicesWindow::find(unsigned id) {
    for (const std::unique_ptr<Row>& row : rows_)
        if (row->id == id) return row.get();
    return nullptr;
}

bool DevicesWindow::running() const {
    return std::any_of(rows_.begin(), rows_.end(), [](const std::unique_ptr<Row>& row) { return row->running(); });
}

// A claim held here, as during a watch, makes the gate busy by this window's own doing and must
// not block it.
bool DevicesWindow::start_enabled() const { return file_ && !running() && (claim_ || !gate_.busy()); }

bool DevicesWindow::retry_enabled() const {
    return start_enabled() && std::any_of(rows_.begin(), rows_.end(), [](const std::unique_ptr<Row>& row) {
               return row->started && row->status.state == DeviceState::Failed;
           });
}

// Allowed while rows are running, unlike a start: the watch then shares the batch's claim.
bool DevicesWindow::watch_enabled() const { return arrivals_ && file_ && (claim_ || !gate_.busy()); }

std::string DevicesWindow::file_text() const { return file_ ? file_->name : kNoFileChosen; }

// An index past the last row throws std::out_of_range.
DeviceRowText DevicesWindow::row(size_t index) const {
    const Row& row = *rows_.at(index);
    const DeviceStatus& status = row.status;
    DeviceRowText text;
    text.port = status.device.port;
    text.serial = status.device.serial.empty() ? "—" : status.device.serial;
    if (!row.started) {
        text.state = kWaitingState;
        return text;
    }
    // A fresh start carries -1 until a percentage is known; the column shows 0 for it.
    text.percent = std::max(status.percent, 0);
    text.state = state_word(status);
    text.time = elapsed_text(status.seconds);
    if (!row.running()) {
        for (const std::string& line : device_outcome(status)) text.outcome += (text.outcome.empty() ? "" : " ") + line;
        text.failed = status.state == DeviceState::Failed;
    }
    return text;
}

// Rebuilds the rows in the port list's order: a known port keeps its row and outcome, and a row
// whose port is no longer listed is dropped. Not done while a process runs, since destroying a row
// with a joinable thread would end the program.
void DevicesWindow::refresh() {
    if (running()) return;
    std::vector<std::unique_ptr<Row>> listed;
    for (const std::string& item : side_.port_list()) {
        const BatchDevice device = device_from_port_list_item(item);
        auto same = std::find_if(rows_.begin(), rows_.end(), [&](const std::unique_ptr<Row>& row) {
            // Rows already moved to `listed` leave null pointers behind, hence the first test. A
            // port listed twice therefore gets a second, new row.
            return row && row->status.device.port == device.port;
        });
        if (same != rows_.end()) {
            (*same)->status.device.serial = device.serial;
            (*same)->gone = false;
            listed.push_back(std::move(*same));
            continue;
        }
        auto row = std::make_unique<Row>();
        row->id = ++next_id_;
        row->status.device = device;
        row->open_as = device.port;
        listed.push_back(std::move(row));
    }
    rows_ = std::move(listed);
    side_.changed();
}

void DevicesWindow::choose_file() {
    // finish reads the file's name for the record, so the choice must not change under a running
    // update.
    if (running()) return;
    std::optional<ChosenFile> chosen = side_.choose_file(firmware_file_filter());
    if (!chosen) return;
    if (!regular_file(chosen->path)) {
        side_.show_message(file_not_found_message(chosen->name));
        return;
    }
    if (image_kind(chosen->name) == ImageKind::Other) {
        side_.show_message(not_an_image_message(chosen->name));
        return;
    }
    // Reached only by an accepted file: a cancelled or refused choice keeps the earlier one.
    file_ = std::move(chosen);
    side_.changed();
}

void DevicesWindow::start() {
    if (!start_enabled()) return;
    // Listed anew, so that the start takes in devices plugged in since and leaves out those no
    // longer there. Rows already updated are updated again.
    refresh();
    if (rows_.empty()) {
        side_.show_message(kNoDevicesToFlash);
        return;
    }
    std::vector<Row*> all;
    for (const std::unique_ptr<Row>& row : rows_) all.push_back(row.get());
    start_rows(all);
}

void DevicesWindow::retry() {
    if (!retry_enabled()) return;
    std::vector<Row*> failed;
    for (const std::unique_ptr<Row>& row : rows_)
        if (row->started && row->status.state == DeviceState::Failed) failed.push_back(row.get());
    start_rows(failed);
}

void DevicesWindow::set_watch(bool on) {
    if (on && !watching_ && watch_enabled()) {
        if (!claim_) claim_ = gate_.try_claim();
        // The claim is kept for as long as the watch is on, even with no row running, so other
        // commands stay shut out between arrivals.
        watching_ = static_cast<bool>(claim_);
    } else if (!on && watching_) {
        // Cleared first, or end_when_idle would return at once and keep the claim. If rows are
        // still running, the last one to end gives it back.
        watching_ = false;
        end_when_idle();
    }
    side_.changed();
}

void DevicesWindow::follow_arrivals(std::unique_ptr<DeviceArrivals> source) {
    if (arrivals_ || !source) return;
    arrivals_ = std::move(source);
    side_.changed();
    // The thread uses the bare source pointer: arrivals_ is set only once, and the destructor
    // joins the thread before the source goes.
    arrivals_reader_ = std::thread([this, source = arrivals_.get(), alive = std::weak_ptr<const void>(alive_)] {
        while (const std::optional<DeviceArrival> arrival = source->next())
            side_.post([this, alive, arrival = *arrival] {
                if (alive.expired()) return;
                if (arrival.kind == DeviceArrival::Kind::Appeared)
                    device_appeared(arrival);
                else
                    device_gone(arrival.port);
            });
    });
}

void DevicesWindow::device_appeared(const DeviceArrival& arrival) {
    Row* row = nullptr;
    for (const std::unique_ptr<Row>& listed : rows_)
        if (listed->status.device.port == arrival.port) row = listed.get();
    if (!row) {
        rows_.push_back(std::make_unique<Row>());
        row = rows_.back().get();
        row->id = ++next_id_;
        row->status.device.port = arrival.port;
    }
    row->status.device.serial = arrival.serial;
    row->open_as = arrival.path.empty() ? arrival.port : arrival.path;
    // Running: it went and came back while its process ran, which tells how.
    // Updated and never unplugged: not again.
    const bool replugged = row->gone;
    row->gone = false;
    if (!row->running() && (replugged || !row->started)) {
        // Cleared even with the watch off, so a device plugged in again shows as waiting and not
        // with its last outcome.
        row->started = false;
        if (watching_) start_rows({row});
    }
    side_.changed();
}

void DevicesWindow::device_gone(const std::string& port) {
    auto row = std::find_if(rows_.begin(), rows_.end(),
                            [&](const std::unique_ptr<Row>& listed) { return listed->status.device.port == port; });
    if (row == rows_.end()) return;
    // A row that tells how its update went stays, marked for a new update
    // when the device is plugged in again.
    if ((*row)->started || (*row)->running())
        (*row)->gone = true;
    else
        rows_.erase(row);
    side_.changed();
}

// Needs a chosen file. With both menu items on, a raw image gets "--fast" alone.
std::vector<std::string> DevicesWindow::update_options() const {
    std::vector<std::string> options;
    // A package goes to the device's own loader, whatever the menu says.
    if (image_kind(file_->name) == ImageKind::Raw) {
        if (side_.fast_update_chosen())
            options.push_back("--fast");
        else if (side_.module_check_chosen())
            options.push_back("--verify");
    }
    // The "--" keeps a path that begins with a dash from being read as an option.
    options.insert(options.end(), {"--", file_->path});
    return options;
}

void DevicesWindow::start_rows(const std::vector<Row*>& rows) {
    if (!claim_) claim_ = gate_.try_claim();
    if (!claim_) return;
    for (Row* row : rows) start_row(*row);
    if (running() && !side_.timer().active()) side_.timer().start(kTimeStep, [this] { tick(); });
    // If no process could be started, no on_end will follow, so the claim has to be given back
    // here.
    end_when_idle();
    side_.changed();
}

void DevicesWindow::start_row(Row& row) {
    // Only the device is kept; the last update's messages, percentage and outcome must not show
    // through in the new one.
    row.status = DeviceStatus{row.status.device, DeviceState::Starting, -1, {}, 0, "", {}, {}, {}};
    row.started = true;
    row.gone = false;
    row.began = Clock::now();
    row.options = update_options();
    std::string error;
    const std::string command_log = side_.command_log_path();
    const std::string log = command_log.empty() ? "" : log_names_.next(command_log, row.status.device.port);
    row.process = start_device_process(program_, device_arguments("flash", row.open_as, log, row.options), error);
    if (!row.process) {
        row.status.messages.push_back(process_not_started_text(error));
        // A process that did not start goes through finish too, as an exit with code 1, so that it
        // gets its outcome and its record row like the others.
        finish(row, ProcessEnd{ProcessEnd::Kind::Exited, kExitFailure, ""});
        return;
    }
    const unsigned id = row.id;
    // The thread holds a bare pointer to the process, which stays good because on_end joins the
    // thread before it resets the process.
    row.reader = std::thread([this, process = row.process.get(), id, alive = std::weak_ptr<const void>(alive_)] {
        std::string output;
        read_device_process(*process, output, [&](const std::string& line) {
            side_.post([this, alive, id, line] {
                if (!alive.expired()) on_line(id, line);
            });
        });
        const ProcessEnd end = process->wait();
        // Posted after the last line, so that the status is complete when on_end closes it.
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
    // The thread has nothing left to do after posting its end, so this wait is short. It also
    // makes running() false, which end_when_idle below depends on.
    if (row->reader.joinable()) row->reader.join();
    row->process.reset();
    finish(*row, end);
    end_when_idle();
    side_.changed();
}

void DevicesWindow::finish(Row& row, const ProcessEnd& end) {
    // Timed anew from `began`, so the final seconds do not lag behind by up to one tick.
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
    // Each tick asks for the next one, so the ticking dies out once no row is running.
    if (running()) side_.timer().start(kTimeStep, [this] { tick(); });
    side_.changed();
}
