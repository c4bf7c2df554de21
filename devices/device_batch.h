// Several devices updated at once: the rules of the batch as plain text work
// (no process, no terminal), shared by both platforms and tested by tables.
//
// Each device is updated by a process of its own: the command line's program
// (started by itself or by the several-devices window) with one --port and
// the hidden --report-progress, which makes it write its
// progress on standard error as "@progress N" lines between its usual
// messages. The parent gathers those lines, draws them and, at the end,
// shows each device's own messages and writes the record's rows.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kept/update_record.h"
#include "loader/progress.h"

// The hidden option of a device's own process, its progress lines and the
// lines that name what it is doing ("@phase writing").
inline constexpr const char* kReportProgressOption = "--report-progress";
inline constexpr const char* kProgressLinePrefix = "@progress ";
inline constexpr const char* kPhaseLinePrefix = "@phase ";

// The line a device's process writes when its update enters `phase`.
std::string phase_line(LoaderPhase phase);

// The line a device's process of flash writes at its end, for its parent's
// record: the way, the outcome, and the size and MD5 of the image it read
// ("-" for none): "@record compressed success 8192 0cc175b9c0f1b6a831c399e269772661".
inline constexpr const char* kRecordLinePrefix = "@record ";
std::string record_line(UpdateWay way, UpdateOutcome outcome, std::optional<uint64_t> image_size = std::nullopt,
                        const std::string& image_md5 = "");
// The line it writes as soon as it has read its image, so that a process
// stopped half-way is recorded with what it was writing:
// "@image 8192 0cc175b9c0f1b6a831c399e269772661".
inline constexpr const char* kImageLinePrefix = "@image ";
std::string image_line(std::optional<uint64_t> image_size, const std::string& image_md5);

// The device part of the command line of flash, verify and settings: one
// --port, several, or --all (every device that `ports` lists).
struct DeviceChoice {
    std::vector<std::string> ports;
    bool all = false;
    bool watch = false;               // flash --watch: every device as it is plugged in
    std::string sysfs_root = "/sys";  // where --all looks (Linux); tests use a tree of their own
    std::string device_folder;        // --watch on a test tree: where its ports are opened
    std::string udev_control = "";    // --watch on a test tree: what stands for udev's daemon

    // More than one device, --all or --watch: the batch runs, not the single update.
    bool batch() const { return all || watch || ports.size() > 1; }
    // What --watch watches: "" for the system's notifications, else the test's tree.
    std::string watch_tree() const { return sysfs_root == "/sys" ? "" : sysfs_root; }
};

// A port and the serial number shown beside it ("—" when none is known).
struct BatchDevice {
    std::string port;
    std::string serial;
};

// "ttyACM0 (SN: 1024)" from the port list: {"ttyACM0", "1024"}.
BatchDevice device_from_port_list_item(const std::string& item);

// The same port under the names it can be given: "ttyACM0" and
// "/dev/ttyACM0"; on Windows "com7", "COM7" and "\\.\COM7".
std::string port_key(const std::string& port, bool windows);

// The first port given a second time (by port_key), if any.
std::optional<std::string> repeated_port(const std::vector<std::string>& ports, bool windows);

// The log of one device: FILE with the port's name added before its
// extension ("flash.log", "ttyACM0" -> "flash-ttyACM0.log"; "/dev/pts/3"
// -> "flash-pts-3.log"; "COM7" -> "flash-COM7.log").
std::string device_log_name(const std::string& log, const std::string& port);

// The logs of the updates of one run, where a port may be updated again (a
// device replugged in a watch): the first as device_log_name gives it, each
// later one its own ("flash-ttyACM0-2.log"), so none overwrites another.
class DeviceLogNames {
public:
    std::string next(const std::string& log, const std::string& port);

private:
    std::map<std::pair<std::string, std::string>, int> turns_;  // (log, port): updates so far
};

// The arguments of a device's own process (after the program's name):
// the command, the reporting option, its port, its log (none when `log` is
// empty) and the command's own options and file (`rest`).
std::vector<std::string> device_arguments(const std::string& command, const std::string& port,
                                          const std::string& log, const std::vector<std::string>& rest);

// One line of a device's standard error: a progress report, the phase it
// entered (its word: "стирание", "запись"...) or a message line (CR dropped:
// the packaged image's "...\r\nERROR=13" is two lines).
struct DeviceLine {
    std::optional<int> percent;
    std::string stage;
    std::string text;
    std::optional<UpdateWay> way;          // a record line: how the update went
    std::optional<UpdateOutcome> outcome;
    std::optional<uint64_t> image_size{};  // an image line, or a record line that names it: what it read
    std::string image_md5{};
    bool image = false;                    // an image line
};
DeviceLine parse_device_line(std::string line);

// How a device's process ended, as the system tells it.
struct ProcessEnd {
    enum class Kind { Exited, Crashed, Signalled, Unknown };
    Kind kind = Kind::Unknown;
    int code = 0;      // Exited: its exit status
    std::string name;  // Crashed, Signalled: the signal ("SIGSEGV") or the
                       // system's code; Unknown: why the system could not tell
};

// Only a process that exited with 0 updated its device.
bool process_succeeded(const ProcessEnd& end);

// What the summary adds to a device's own messages about its process's end:
// nothing when it exited normally and said why (or succeeded); a crash, a
// signal, a silent exit or an end that cannot be known, named as such.
std::string process_end_text(const ProcessEnd& end, bool said_something);

enum class DeviceState { Starting, Working, Succeeded, Failed };

// What the parent knows of one device.
struct DeviceStatus {
    BatchDevice device;
    DeviceState state = DeviceState::Starting;
    int percent = -1;                  // none reported yet
    std::vector<std::string> messages;  // its own messages, in order
    double seconds = 0;                 // from its start to its end (or now)
    std::string stage;                  // Working: what its process said it does ("запись")
    ProcessEnd end;                     // Succeeded, Failed: how its process ended
    std::optional<UpdateWay> way;       // as its record line said
    std::optional<UpdateOutcome> outcome;
    std::optional<uint64_t> image_size{};  // as its image or record line said
    std::string image_md5{};
    // Its process was stopped half-way by its parent (a second Ctrl-C, the
    // several-devices window's "Стоп"): its outcome, which says so; "" when not.
    std::string stopped;
};

// A line of the device's process taken into its status. The state follows
// what the process says it does, not its first percentage: a bar at 0 %
// comes before the module has answered.
void apply_device_line(DeviceStatus& status, const std::string& line);
// Its process's end, `seconds` after its start.
void apply_process_end(DeviceStatus& status, const ProcessEnd& end, double seconds);
// The message of a device whose process could not be started.
std::string process_not_started_text(const std::string& error);

// The outcome for the record: what the process said, unless its end says
// otherwise (a process that did not exit with 0 did not succeed).
UpdateOutcome recorded_outcome(const DeviceStatus& status);

// The record's row of a device whose process has ended: the image's name
// from `image_row`, the rest from its status (the image's size and MD5 as
// its process read it; its whole outcome as the message); `rest` are the
// options its process was given (a process that never said how it went
// updated the normal way, the package's or, with --fast, a fast one, or
// wrote nothing when it never reached a writing phase); `now` its end.
UpdateRecordRow device_record_row(const DeviceStatus& status, const UpdateRecordRow& image_row,
                                  const std::vector<std::string>& rest, std::time_t now);

// The word for the device's state: its stage while it works.
std::string state_word(const DeviceStatus& status);

// The line of one device in the display, its columns as wide as the widest
// port and serial number among `all`:
// "ttyACM0  SN 1024  [##########..........]  50%  запись  0:42".
std::string device_progress_line(const DeviceStatus& status, const std::vector<DeviceStatus>& all);

// Off a terminal, one line per change of its word: "ttyACM0 (SN 1024):
// запись"; the end names the outcome: "ttyACM0 (SN 1024): ошибка: Ошибка
// при прошивке 0".
std::string device_state_line(const DeviceStatus& status);

// The text that redraws `lines` in place of the `drawn` lines drawn before
// (cursor up, each line cleared and written, the cursor left below them).
std::string redraw_text(const std::vector<std::string>& lines, size_t drawn);

// The outcome of a device for the summary: its own messages, then what its
// process's end adds (process_end_text).
std::vector<std::string> device_outcome(const DeviceStatus& status);

// Ctrl-C: what the first one does (waiting for devices ends, `running`
// devices go on to their end), the devices the second one stopped half-way
// ("ttyACM0 (SN 1024)", ...), and the outcome of such a device.
std::string first_interrupt_text(bool watching, size_t running);
std::string stopped_devices_text(const std::vector<DeviceStatus>& stopped);
inline constexpr const char* kInterruptedOutcome =
    "Прервано вторым Ctrl-C посреди работы: повторите её для этого устройства.";
// A request from outside to end (`signal`: "SIGTERM", "SIGHUP"): what the
// first Ctrl-C does, and nothing more however often it comes.
std::string ending_signal_text(const std::string& signal, bool watching, size_t running);

// A device the watch left out (replug_rule.h), on a line of its own:
// "ttyACM1 (SN 42): пропущено. <why>".
std::string skipped_device_line(const BatchDevice& device, const std::string& why);

// flash --watch: what it waits for, said once at its start.
inline constexpr const char* kWatchWaitingText =
    "Ожидание устройств Pelorus (USB 2184:0011): каждое подключённое обновляется один раз, снова — после "
    "переподключения. Ctrl-C — закончить.";
// flash --watch where devices coming cannot be seen (DeviceArrivals::
// unseen_reason(): no udev daemon), said at its start with what to do instead.
std::string watch_blind_text(const std::string& reason);

// "1:05" (minutes and seconds).
std::string elapsed_text(double seconds);

// The summary: a header and one row per device (port, serial number, time,
// outcome); an outcome of several lines continues under its column. With a
// `width` (a terminal's columns), lines that would not fit are cut between
// words and go on under the outcome column.
std::string summary_table(const std::vector<DeviceStatus>& devices, size_t width = 0);

// `text` in lines of at most `width` columns, cut at blanks (a word longer
// than a line is cut where the line ends).
std::vector<std::string> wrap_words(const std::string& text, size_t width);

// The columns of text as a terminal shows them (UTF-8: one per character).
size_t text_width(const std::string& text);

// Windows: one command line from arguments, quoted so that the C runtime's
// (and CommandLineToArgvW's) split gives them back unchanged.
std::string windows_command_line(const std::vector<std::string>& arguments);
