#include "cli/device_batch_run.h"

#include <CLI/App.hpp>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/device_process.h"
#include "cli/image_argument.h"
#include "cli/system_ports.h"
#include "cli/update_recording.h"
#include "flow/image_kind.h"
#include "flow/port_list.h"

namespace {

using Clock = std::chrono::steady_clock;

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// What a device's process has sent: a line of its standard error, or its end.
struct DeviceEvent {
    size_t device = 0;
    bool ended = false;
    std::string line;
    ProcessEnd end;
};

class EventQueue {
public:
    void push(DeviceEvent event) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(std::move(event));
        }
        ready_.notify_one();
    }
    // What arrived, waiting up to `limit` for the first (a blocking wait, the
    // display's clock ticks at its end).
    std::deque<DeviceEvent> take(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait_for(lock, limit, [this] { return !events_.empty(); });
        std::deque<DeviceEvent> taken;
        taken.swap(events_);
        return taken;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<DeviceEvent> events_;
};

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
    read_device_process(*running.process, running.output,
                        [&](const std::string& line) { queue.push({index, false, line, {}}); });
    queue.push({index, true, "", running.process->wait()});
}

void writeErrors(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// The serial numbers the port list gives, by the system's name of the port.
std::map<std::string, std::string> listedSerials(const std::string& sysfs_root) {
    std::map<std::string, std::string> serials;
    for (const std::string& item : BuildPortList(system_ports(sysfs_root)).items) {
        const BatchDevice device = device_from_port_list_item(item);
        serials[system_port_key(device.port)] = device.serial;
    }
    return serials;
}

// The devices to update; `list_failed` when the port list ended at an error.
std::vector<BatchDevice> chooseDevices(const DeviceChoice& choice, bool& list_failed) {
    std::vector<BatchDevice> devices;
    if (choice.all) {
        const PortListResult list = BuildPortList(system_ports(choice.sysfs_root));
        for (const std::string& item : list.items) devices.push_back(device_from_port_list_item(item));
        if (list.failed) {
            // As `ports` does: the devices before the error are taken, the error is told.
            writeErrors(list.error + "\n");
            list_failed = true;
        }
        return devices;
    }
    const std::map<std::string, std::string> serials = listedSerials(choice.sysfs_root);
    for (const std::string& port : choice.ports) {
        const auto found = serials.find(system_port_key(port));
        devices.push_back({port, found == serials.end() ? "" : found->second});
    }
    return devices;
}

}  // namespace

std::string listed_serial(const std::string& sysfs_root, const std::string& port) {
    const std::map<std::string, std::string> serials = listedSerials(sysfs_root);
    const auto found = serials.find(system_port_key(port));
    return found == serials.end() ? "" : found->second;
}

void check_device_choice(const DeviceChoice& choice, const CommandContext& context) {
    if (choice.all && !choice.ports.empty())
        throw UsageError("--all и --port вместе не указываются: --all берёт все устройства из списка портов");
    for (const std::string& port : choice.ports)
        if (port.empty()) throw UsageError("не указан порт (--port ПОРТ)");
    if (const auto repeated = repeated_port(choice.ports, kWindows))
        throw UsageError("порт " + *repeated + " указан дважды: у каждого устройства свой порт");
    // The same device under two names: a udev link and its terminal.
    for (size_t i = 0; i < choice.ports.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (system_port_key(choice.ports[i]) == system_port_key(choice.ports[j]))
                throw UsageError("порт " + choice.ports[i] + " указан дважды (он же " + choice.ports[j] +
                                 "): у каждого устройства свой порт");
    if (context.log_target == "-")
        throw UsageError("--log - ведёт журнал одного устройства; для нескольких укажите файл: журнал каждого "
                         "устройства пишется в свой файл, к имени которого добавлен порт");
}

void add_device_options(CLI::App& command, DeviceChoice& choice) {
    add_port_option(command, choice.ports);
    command.add_flag("--all", choice.all,
                     "все устройства Pelorus из списка \"pelorus-wifi ports\" сразу,\n"
                     "вместо --port. --port тоже можно указать несколько раз.\n"
                     "Устройства работают одновременно, каждое в своём процессе:\n"
                     "на терминале по строке на устройство (порт, серийный номер,\n"
                     "проценты, состояние), в конце таблица итогов; журнал --log\n"
                     "ведётся для каждого устройства в своём файле (к имени\n"
                     "добавляется порт: flash.log -> flash-ttyACM0.log). Код\n"
                     "выхода 0, только если все устройства справились");
#ifndef _WIN32
    // Where sysfs is; the tests point it at a tree of their own.
    command.add_option("--sysfs-root", choice.sysfs_root)->group("");
#endif
}

int run_device_batch(const BatchJob& job, const DeviceChoice& choice, const CommandContext& context) {
    check_device_choice(choice, context);
    bool list_failed = false;
    const std::vector<BatchDevice> devices = chooseDevices(choice, list_failed);
    if (devices.empty()) {
        if (!list_failed)
            writeErrors(
                "Не найдено ни одного устройства Pelorus (USB 2184:0011). \"pelorus-wifi ports "
                "--all\" покажет все последовательные порты.\n");
        return kExitFailure;
    }

    std::vector<DeviceStatus> statuses;
    for (const BatchDevice& device : devices) statuses.push_back({device, DeviceState::Starting, -1, {}, 0, "", {}, {}, {}});
    // The record's row of a device, written as soon as it ends.
    UpdateRecordRow image_row;
    if (job.record) {
        image_row.image = job.image;
        fill_image_facts(image_row, job.image);
    }
    const auto record = [&](const DeviceStatus& status) {
        if (!job.record) return;
        const UpdateRecordRow row = device_record_row(status, image_row, job.rest, std::time(nullptr));
        write_record_row(*job.record, row);
    };
    std::string program_error;
    const std::string program = own_program_path(program_error);
    EventQueue queue;
    std::vector<RunningDevice> running(devices.size());
    size_t still_running = 0;
    for (size_t i = 0; i < devices.size(); ++i) {
        const std::string log = context.log_target.empty() ? "" : device_log_name(context.log_target, devices[i].port);
        std::string error = program_error;
        running[i].began = Clock::now();
        if (!program.empty())
            running[i].process =
                start_device_process(program, device_arguments(job.command, devices[i].port, log, job.rest), error);
        if (!running[i].process) {
            statuses[i].state = DeviceState::Failed;
            statuses[i].messages.push_back(process_not_started_text(error));
            record(statuses[i]);
            continue;
        }
        running[i].reader = std::thread(readDevice, std::ref(running[i]), i, std::ref(queue));
        ++still_running;
    }

    const bool redraw = context.progress_bar && redraw_in_place_available();
    size_t drawn = 0;
    std::vector<std::string> told(devices.size());
    const auto show = [&] {
        if (redraw) {
            std::vector<std::string> lines;
            for (const DeviceStatus& status : statuses) lines.push_back(device_progress_line(status, statuses));
            writeErrors(redraw_text(lines, drawn));
            drawn = lines.size();
            return;
        }
        std::string text;
        for (size_t i = 0; i < statuses.size(); ++i) {
            const std::string word = state_word(statuses[i]);
            if (word == told[i]) continue;
            text += device_state_line(statuses[i]);
            told[i] = word;
        }
        writeErrors(text);
    };
    show();
    while (still_running > 0) {
        for (const DeviceEvent& event : queue.take(std::chrono::milliseconds(1000))) {
            DeviceStatus& status = statuses[event.device];
            if (event.ended) {
                apply_process_end(status, event.end,
                                  std::chrono::duration<double>(Clock::now() - running[event.device].began).count());
                --still_running;
                record(status);
                continue;
            }
            apply_device_line(status, event.line);
        }
        for (size_t i = 0; i < statuses.size(); ++i)
            if (statuses[i].state == DeviceState::Starting || statuses[i].state == DeviceState::Working)
                statuses[i].seconds = std::chrono::duration<double>(Clock::now() - running[i].began).count();
        show();
    }
    for (RunningDevice& device : running)
        if (device.reader.joinable()) device.reader.join();

    writeErrors("\n" + summary_table(statuses, terminal_columns()));
    // Data (the settings) after the display, each line under its port's name.
    for (size_t i = 0; i < devices.size(); ++i) {
        const std::string& output = running[i].output;
        for (size_t start = 0; start < output.size();) {
            size_t end = output.find('\n', start);
            if (end == std::string::npos) end = output.size();
            const std::string line = devices[i].port + ":" + output.substr(start, end - start) + "\n";
            std::fwrite(line.data(), 1, line.size(), stdout);
            start = end + 1;
        }
    }
    std::fflush(stdout);

    bool all_succeeded = !list_failed;
    for (const DeviceStatus& status : statuses) all_succeeded = all_succeeded && status.state == DeviceState::Succeeded;
    return all_succeeded ? kExitSuccess : kExitFailure;
}
