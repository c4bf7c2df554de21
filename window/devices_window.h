// The several-devices window, "Прошить все подключённые…" in the flash
// button's menu, the same in both windows: every connected Pelorus device a
// row (port, serial number, bar, state, time, "Стоп", outcome), one file
// chosen once, "Начать" updates them all at once and "Повторить" the ones
// that failed, each as soon as it has ended. A port typed in the window's
// port box (a simulator, a port the list does not show) is a row too. Each
// device is updated by a process of its own, the command line run with one
// --port and --report-progress (the loader's state is one per process), read
// on threads of its own; what they say reaches the window's thread through
// DevicesWindowSide::post. "Стоп" in a row stops its process half-way
// through its standard input (device_process.h), as the command line's
// second Ctrl-C does. With "Прошивать подключаемые устройства" a device that
// appears is updated as it comes, and not again until it has been unplugged
// (the command line's watch rule, devices/replug_rule.h).
//
// While devices are updated, or watched for, the window holds the main
// window's command gate: the flash button, F1 and F5 wait. Closing the
// window ends the watch (and says so); while devices are updated it is
// refused with what to do. Every path that ends the last update or the
// watch gives the gate back. Every update ends with its row in the record,
// written by this process from what the device's own process said (it
// writes none); where rows cannot go into the record now is told once, and
// the updates go on.
//
// Its files: devices_window.cpp keeps the rows and runs their devices'
// processes, devices_window_controls.cpp does what the window's buttons ask,
// devices_window_watch.cpp follows devices coming and going,
// devices_window_view.cpp says what the window shows; the window's side of
// it is devices_window_side.h.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devices/device_arrivals.h"
#include "devices/device_choice.h"
#include "devices/device_log_names.h"
#include "devices/device_status.h"
#include "devices/replug_rule.h"
#include "window/command_gate.h"
#include "window/devices_window_side.h"
#include "window/devices_window_texts.h"

class FlashRecord;
class RecordWriter;
struct DevicesWindowRow;

class DevicesWindow {
public:
    // `program`: the command line to start for each device.
    DevicesWindow(DevicesWindowSide& side, CommandGate& gate, FlashRecord* record, std::string program);
    // Waits for the devices' processes still running.
    ~DevicesWindow();
    DevicesWindow(const DevicesWindow&) = delete;
    DevicesWindow& operator=(const DevicesWindow&) = delete;

    // The port list again: the devices not being updated are listed anew
    // (typed ports stay).
    void refresh();
    // "Файл…": the file for every device, checked as the flash button checks it.
    void choose_file();
    // "Начать": the list refreshed, then every device listed updated at once.
    void start();
    // "Повторить": the devices whose update failed and has ended, again.
    void retry();
    // "Стоп" in row `index`: its update stopped half-way.
    void stop(size_t index);
    // "Добавить" beside the port box: the port typed there ("/dev/pts/3",
    // "COM7", an entry of the list) a row of its own.
    void add_port(const std::string& typed);
    // The check box: while on, a device that appears is updated at once.
    // Refused (stays off) without an arrival source that sees devices come,
    // without a file, or while another command holds the gate.
    void set_watch(bool on);
    // The window's close button: the watch ends (said so); false while
    // devices are updated (said why and what to do), then the window stays.
    bool close();
    // Follows `source` (devices/device_arrivals.h) on a thread of its own until
    // this flow ends: the list kept as devices come and go, and the watch's
    // updates started.
    void follow_arrivals(std::unique_ptr<DeviceArrivals> source);
    // What the arrival source saw.
    void device_appeared(const DeviceArrival& arrival);
    void device_gone(const std::string& port);

    size_t row_count() const { return rows_.size(); }
    DeviceRowText row(size_t index) const;
    // The chosen file's name, or kNoFileChosen.
    std::string file_text() const;
    // "Успешно 2 из 3 устройств…" once updates have ended and none runs; "".
    std::string summary_text() const;
    // Why the box cannot follow devices here, with what to do instead; "".
    std::string watch_note() const;
    bool start_enabled() const;
    bool retry_enabled() const;
    bool choose_enabled() const { return !running(); }
    bool watching() const { return watching_; }
    bool watch_enabled() const;
    bool running() const;

private:
    // The row as the flow keeps it: its device, its process, its status.
    using Row = DevicesWindowRow;
    Row* find(unsigned id);
    Row* row_on(const std::string& port);
    Row& listed(const std::string& port);
    // `from_watch`: the replug rule took them already.
    void start_rows(const std::vector<Row*>& rows, bool from_watch = false);
    void start_row(Row& row, bool from_watch);
    void on_line(unsigned id, const std::string& line);
    void on_end(unsigned id, const ProcessEnd& end);
    void arrivals_ended(const std::string& error);
    // Its status ended, its row in the record.
    void finish(Row& row, const ProcessEnd& end);
    void end_when_idle();
    void tick();
    std::vector<std::string> update_options() const;

    DevicesWindowSide& side_;
    CommandGate& gate_;
    std::weak_ptr<const void> gate_alive_;
    int gate_listener_ = 0;
    FlashRecord* record_;
    std::string program_;
    std::optional<ChosenFile> file_;
    std::vector<std::unique_ptr<Row>> rows_;
    DeviceLogNames log_names_;  // a device updated again under one command log keeps its own log
    ReplugRule replug_;         // the watch's rule, the command line's
    unsigned next_id_ = 0;
    bool watching_ = false;
    CommandGate::Claim claim_;
    std::unique_ptr<RecordWriter> writer_;
    std::unique_ptr<DeviceArrivals> arrivals_;
    bool arrivals_seen_ = false;  // the source sees devices come (and has not broken down)
    std::string unseen_reason_;
    std::thread arrivals_reader_;
    // Expires with this flow: what the devices' threads posted and the
    // window runs later finds it gone.
    std::shared_ptr<const void> alive_ = std::make_shared<int>(0);
};
