#include "cli/device_batch_run.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <thread>

#include "cli/batch_events.h"
#include "cli/device_process.h"
#include "cli/interrupts.h"
#include "cli/image_argument.h"
#include "cli/update_recording.h"
#include "devices/batch_progress_lines.h"
#include "devices/batch_summary.h"
#include "devices/batch_texts.h"
#include "devices/device_arrivals.h"
#include "devices/device_log_names.h"
#include "devices/device_process.h"
#include "devices/device_status.h"
#include "update/image_kind.h"
#include "devices/replug_rule.h"

namespace {

using Clock = std::chrono::steady_clock;

// One device's process, read on threads of its own (a blocking read per
// pipe: the same on both systems, and Windows' anonymous pipes cannot be
// waited on together).
struct RunningDevice {
    std::unique_ptr<DeviceProcess> process;
    std::string output;  // its standard output, whole
    std::thread reader;
    Clock::time_point began;
};

void readDevice(RunningDevice& running, size_t index, EventQueue& queue) {
    read_device_process(*running.process, running.output, [&](const std::string& line) {
        queue.push(DeviceEvent::of(DeviceEvent::Kind::Line, index, line));
    });
    DeviceEvent ended = DeviceEvent::of(DeviceEvent::Kind::Ended, index);
    ended.end = running.process->wait();
    queue.push(std::move(ended));
}

void writeErrors(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// A batch as it runs: the devices' processes, what each has said, the
// display, the record, and, with --watch, the devices as they come.
class BatchRun {
public:
    BatchRun(const BatchJob& job, const CommandContext& context)
        : job_(job), context_(context),
          redraw_(context.progress_bar && redraw_in_place_available()),
          program_(own_program_path(program_error_)) {
        // The image's size and MD5 come from each device's process: what it read.
        image_row_.image = job.image;
    }

    // Runs until every device's process has ended (and, watching, Ctrl-C
    // ended the waiting).
    void run(const std::vector<BatchDevice>& devices, DeviceArrivals* arrivals) {
        for (const BatchDevice& device : devices) start(device);
        std::thread arrival_reader;
        if (arrivals) {
            watching_ = retire_ended_ = true;
            tell(kWatchWaitingText);
            if (const std::string reason = arrivals->unseen_reason(); !reason.empty()) tell(watch_blind_text(reason));
            arrival_reader = std::thread([this, arrivals] {
                while (std::optional<DeviceArrival> arrival = arrivals->next()) {
                    DeviceEvent event = DeviceEvent::of(DeviceEvent::Kind::Arrival);
                    event.arrival = std::move(*arrival);
                    queue_.push(std::move(event));
                }
                queue_.push(DeviceEvent::of(DeviceEvent::Kind::ArrivalsEnded, 0, arrivals->error()));
            });
        }
        show();
        while (still_running_ > 0 || watching_) {
            // The clock of a working device's line ticks each second; with
            // none at work nothing wakes the batch but what happens.
            const auto limit = still_running_ > 0 ? std::optional(std::chrono::milliseconds(1000)) : std::nullopt;
            for (DeviceEvent& event : queue_.take(limit)) handle(event, arrivals);
            for (size_t i = 0; i < statuses_.size(); ++i)
                if (statuses_[i].state == DeviceState::Starting || statuses_[i].state == DeviceState::Working)
                    statuses_[i].seconds = secondsSince(running_[i].began);
            show();
        }
        if (arrival_reader.joinable()) {
            arrivals->stop();
            arrival_reader.join();
        }
        for (RunningDevice& device : running_)
            if (device.reader.joinable()) device.reader.join();
    }

    void interrupted(const Interruption& what) {
        DeviceEvent event = DeviceEvent::of(DeviceEvent::Kind::Interrupt);
        event.interruption = what;
        queue_.push(std::move(event));
    }

    const std::vector<DeviceStatus>& statuses() const { return statuses_; }
    const std::deque<RunningDevice>& running() const { return running_; }

private:
    static bool ended(const DeviceStatus& status) {
        return status.state == DeviceState::Succeeded || status.state == DeviceState::Failed;
    }

    static double secondsSince(Clock::time_point began) {
        return std::chrono::duration<double>(Clock::now() - began).count();
    }

    // `path`: what its process opens, when not the port's name (a test's device folder).
    void start(const BatchDevice& device, const std::string& path = "") {
        const size_t index = statuses_.size();
        DeviceStatus status;
        status.device = device;
        statuses_.push_back(std::move(status));
        told_.emplace_back();
        retired_.push_back(false);
        RunningDevice& running = running_.emplace_back();
        const std::string log = context_.log_target.empty() ? "" : log_names_.next(context_.log_target, device.port);
        std::string error = program_error_;
        running.began = Clock::now();
        if (!program_.empty())
            running.process = start_device_process(
                program_, device_arguments(job_.command, path.empty() ? device.port : path, log, job_.rest), error);
        if (!running.process) {
            statuses_[index].state = DeviceState::Failed;
            statuses_[index].messages.push_back(process_not_started_text(error));
            record(statuses_[index]);
            return;
        }
        running.reader = std::thread(readDevice, std::ref(running), index, std::ref(queue_));
        ++still_running_;
    }

    void handle(DeviceEvent& event, DeviceArrivals* arrivals) {
        switch (event.kind) {
            case DeviceEvent::Kind::Line: return deviceSaid(statuses_[event.device], event.line);
            case DeviceEvent::Kind::Ended: return deviceEnded(event.device, event.end);
            case DeviceEvent::Kind::Arrival: return arrived(event.arrival);
            case DeviceEvent::Kind::ArrivalsEnded:
                if (watching_ && !event.line.empty()) tell(event.line);
                watching_ = false;
                return;
            case DeviceEvent::Kind::Interrupt: return interrupt(event.interruption, arrivals);
        }
    }

    void deviceSaid(DeviceStatus& status, const std::string& text) {
        apply_device_line(status, text);
    }

    void deviceEnded(size_t index, const ProcessEnd& end) {
        DeviceStatus& status = statuses_[index];
        apply_process_end(status, end, secondsSince(running_[index].began));
        --still_running_;
        record(status);
        const auto watched = watched_.find(index);
        if (watched == watched_.end()) return;
        const DeviceArrival arrival = watched->second;
        const std::optional<std::string> again = replug_.ended(arrival.port, arrival.serial);
        if (again && watching_ && present_.count(*again)) startWatched(present_.at(*again));
    }

    void arrived(const DeviceArrival& arrival) {
        if (arrival.kind == DeviceArrival::Kind::Gone) {
            replug_.gone(arrival.port);
            present_.erase(arrival.port);
            return;
        }
        present_[arrival.port] = arrival;
        if (!watching_) return;
        const ReplugVerdict verdict = replug_.appeared(arrival.port, arrival.serial);
        if (verdict.start()) startWatched(arrival);
        if (verdict.skipped())
            tell(skipped_device_line({arrival.port, ReplugRule::shown_serial(arrival.serial)}, skipped_text(verdict)));
    }

    void startWatched(const DeviceArrival& arrival) {
        watched_[statuses_.size()] = arrival;
        start({arrival.port, ReplugRule::shown_serial(arrival.serial)}, arrival.path);
    }

    void interrupt(const Interruption& what, DeviceArrivals* arrivals) {
        if (what.kind == Interruption::Kind::Ending) {
            // As the first Ctrl-C, told once: the updates end, their rows are written.
            if (waiting_ended_) return;
            waiting_ended_ = true;
            tell(ending_signal_text(what.name, arrivals != nullptr, still_running_));
            if (arrivals) arrivals->stop();
            watching_ = false;
            return;
        }
        ++interrupts_;
        if (interrupts_ == 1) {
            waiting_ended_ = true;
            tell(first_interrupt_text(arrivals != nullptr, still_running_));
            if (arrivals) arrivals->stop();
            watching_ = false;
            return;
        }
        std::vector<DeviceStatus> stopped;
        for (size_t i = 0; i < statuses_.size(); ++i) {
            DeviceStatus& status = statuses_[i];
            if (status.state != DeviceState::Starting && status.state != DeviceState::Working) continue;
            status.stopped = kInterruptedOutcome;
            running_[i].process->stop();
            stopped.push_back(status);
        }
        if (!stopped.empty()) tell(stopped_devices_text(stopped));
    }

    // The record's row of a device, written as soon as it ends.
    void record(const DeviceStatus& status) {
        if (!job_.record) return;
        const std::string notice =
            write_record_row(*job_.record, device_record_row(status, image_row_, job_.rest, std::time(nullptr)));
        if (!notice.empty()) tell(notice);
    }

    // A line of its own between the devices' lines (below them on a terminal).
    void tell(const std::string& text) {
        writeErrors(text + "\n");
        drawn_ = 0;
    }

    void show() {
        if (redraw_) {
            // A watch's ended updates are drawn a last time above the ones at
            // work and left there: the lines redrawn stay few however long it runs.
            std::vector<std::string> lines;
            if (retire_ended_)
                for (size_t i = 0; i < statuses_.size(); ++i)
                    if (!retired_[i] && ended(statuses_[i])) {
                        lines.push_back(device_progress_line(statuses_[i], statuses_));
                        retired_[i] = true;
                    }
            size_t live = 0;
            for (size_t i = 0; i < statuses_.size(); ++i)
                if (!retired_[i]) {
                    lines.push_back(device_progress_line(statuses_[i], statuses_));
                    ++live;
                }
            if (lines.empty()) return;
            writeErrors(redraw_text(lines, drawn_));
            drawn_ = live;
            return;
        }
        std::string text;
        for (size_t i = 0; i < statuses_.size(); ++i) {
            const std::string word = state_word(statuses_[i]);
            if (word == told_[i]) continue;
            text += device_state_line(statuses_[i]);
            told_[i] = word;
        }
        writeErrors(text);
    }

    const BatchJob& job_;
    const CommandContext& context_;
    const bool redraw_;
    std::string program_error_;  // why this program's own file is not known
    const std::string program_;  // started again for each device
    UpdateRecordRow image_row_;
    EventQueue queue_;
    std::vector<DeviceStatus> statuses_;
    std::deque<RunningDevice> running_;  // a deque: its readers hold references while more are added
    std::vector<std::string> told_;
    std::vector<bool> retired_;  // drawn for the last time
    bool retire_ended_ = false;  // a watch: ended lines are not redrawn
    size_t still_running_ = 0;
    size_t drawn_ = 0;
    bool watching_ = false;
    int interrupts_ = 0;
    bool waiting_ended_ = false;  // by a first Ctrl-C or from outside
    ReplugRule replug_;
    std::map<size_t, DeviceArrival> watched_;         // a watched device's update: the arrival that started it
    std::map<std::string, DeviceArrival> present_;   // the devices plugged in, by port
    DeviceLogNames log_names_;  // a port's second update in a watch keeps its own log
};

}  // namespace

int run_device_batch(const BatchJob& job, const DeviceChoice& choice, const CommandContext& context) {
    check_device_choice(choice, context);
    bool list_failed = false;
    std::vector<BatchDevice> devices;
    std::unique_ptr<DeviceArrivals> arrivals;
    if (choice.watch) {
        std::string error;
        arrivals = watch_device_arrivals({choice.watch_tree(), choice.device_folder, choice.udev_control}, error);
        if (!arrivals) {
            writeErrors(error + "\n");
            return kExitFailure;
        }
    } else {
        devices = choose_devices(choice, list_failed);
        if (devices.empty()) {
            if (!list_failed)
                writeErrors(
                    "Не найдено ни одного устройства Pelorus (USB 2184:0011). \"pelorus-wifi ports "
                    "--all\" покажет все последовательные порты.\n");
            return kExitFailure;
        }
    }

    BatchRun batch(job, context);
    {
        // Ctrl-C from here on is the batch's: taken before any thread starts.
        InterruptWatch interrupts([&batch](const Interruption& what) { batch.interrupted(what); });
        batch.run(devices, arrivals.get());
    }
    const std::vector<DeviceStatus>& statuses = batch.statuses();

    if (!statuses.empty()) writeErrors("\n" + summary_table(statuses, terminal_columns()));
    else writeErrors("Ни одно устройство не подключалось: обновлять было нечего.\n");
    // Data (the settings) after the display, each line under its port's name.
    for (size_t i = 0; i < statuses.size(); ++i) {
        const std::string& output = batch.running()[i].output;
        for (size_t start = 0; start < output.size();) {
            size_t end = output.find('\n', start);
            if (end == std::string::npos) end = output.size();
            const std::string line = statuses[i].device.port + ":" + output.substr(start, end - start) + "\n";
            std::fwrite(line.data(), 1, line.size(), stdout);
            start = end + 1;
        }
    }
    std::fflush(stdout);

    bool all_succeeded = !list_failed;
    for (const DeviceStatus& status : statuses) all_succeeded = all_succeeded && status.state == DeviceState::Succeeded;
    return all_succeeded ? kExitSuccess : kExitFailure;
}
