/*
 * Turns the lines a device's process prints, and the way it ends, into a DeviceStatus, and that
 * status into the texts and the record row of a batch. The machine-read lines are written by
 * record_line, image_line and phase_line and read back by parse_device_line through the same
 * tables. apply_device_line adds each line to the status, apply_process_end closes it, and
 * device_outcome then supplies the wording for the state line, the summary and the record. The
 * other functions prepare port keys, log names and command lines.
 */
#include "devices/device_batch.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "update/image_kind.h"
#include "ports/port_name.h"

namespace {

constexpr int kBarWidth = 20;
const char* const kNoSerial = "—";

// Pads by columns, not bytes, so Cyrillic words line up with Latin ones. A text already wider than
// the column is returned whole, never cut.
std::string padded(const std::string& text, size_t width) {
    const size_t shown = text_width(text);
    return shown >= width ? text : text + std::string(width - shown, ' ');
}

std::string serialText(const BatchDevice& device) {
    return device.serial.empty() ? std::string(kNoSerial) : device.serial;
}

std::string deviceName(const BatchDevice& device) { return device.port + " (SN " + serialText(device) + ")"; }

}  // namespace

// "Порт" is 8 bytes long but counts as 4 columns.
size_t text_width(const std::string& text) {
    // Continuation bytes of UTF-8 (10xxxxxx) add no column.
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

BatchDevice device_from_port_list_item(const std::string& item) {
    const std::string serial = SerialFromEntry(item);
    if (serial.empty()) return {item, ""};
    // Searched from the end, so only the last " (SN: " is cut off: "ttyACM0 (SN: 1024)" leaves
    // "ttyACM0".
    return {item.substr(0, item.rfind(" (SN: ")), serial};
}

// The key is for comparing, not for opening: "ttyACM0" and "/dev/ttyACM0" give the same key, and
// on Windows so do "com7" and "\\.\COM7".
std::string port_key(const std::string& port, bool windows) {
    if (!windows) return port.starts_with('/') ? port : "/dev/" + port;
    std::string key = port.rfind("\\\\.\\", 0) == 0 ? port.substr(4) : port;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // bytes above 127 can be in a plain char.
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

std::optional<std::string> repeated_port(const std::vector<std::string>& ports, bool windows) {
    // Each port is compared with those before it, so the answer is the second mention, spelled as
    // the user gave it.
    for (size_t i = 0; i < ports.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (port_key(ports[i], windows) == port_key(ports[j], windows)) return ports[i];
    return std::nullopt;
}

// Puts the port between the name and the extension: "flash.log" with "/dev/ttyACM0" becomes
// "flash-ttyACM0.log".
std::string device_log_name(const std::string& log, const std::string& port) {
    std::string name = port.rfind("/dev/", 0) == 0 ? port.substr(5) : port;
    if (name.rfind("\\\\.\\", 0) == 0) name = name.substr(4);
    for (char& c : name)
        if (c == '/' || c == '\\' || c == ':') c = '-';
    // A port given as a path outside /dev begins with a slash, now a dash: "/tmp/x" has become
    // "-tmp-x" and ends as "tmp-x", so the joining dash is not doubled.
    name.erase(0, name.find_first_not_of('-'));
    // The extension is what follows the last dot of the file's own name.
    const size_t folder_end = log.find_last_of("/\\");
    const size_t dot = log.rfind('.');
    const size_t name_start = folder_end == std::string::npos ? 0 : folder_end + 1;
    // A dot in a folder's name does not count, nor does one that begins the file's name:
    // "logs.d/run" and ".log" both get the port at their end.
    const bool has_extension = dot != std::string::npos && dot > name_start;
    if (!has_extension) return log + "-" + name;
    return log.substr(0, dot) + "-" + name + log.substr(dot);
}

std::string DeviceLogNames::next(const std::string& log, const std::string& port) {
    // A new key starts at 0, so the first turn is 1 and keeps the plain name. The next turn for
    // the same log and port gives "flash-ttyACM0-2.log", so a device that comes back gets a
    // different file name.
    const int turn = ++turns_[{log, port}];
    return device_log_name(log, turn == 1 ? port : port + "-" + std::to_string(turn));
}

std::vector<std::string> device_arguments(const std::string& command, const std::string& port,
                                          const std::string& log, const std::vector<std::string>& rest) {
    // The caller's `rest` goes last because it may hold "--" and a file: options put after that
    // would be read as positional arguments.
    std::vector<std::string> arguments = {command, kReportProgressOption, "--port", port};
    if (!log.empty()) {
        arguments.push_back("--log");
        arguments.push_back(log);
    }
    arguments.insert(arguments.end(), rest.begin(), rest.end());
    return arguments;
}

namespace {

// The phases as a device's process names them, and the words shown for them.
struct PhaseName {
    LoaderPhase phase;
    const char* name;
    const char* word;
};
// `name` is what passes between the processes and must be the same on both sides; `word` is what
// the user sees. device_record_row compares status.stage with some of these words, so a word
// changed here has to be changed there too.
constexpr PhaseName kPhaseNames[] = {
    {LoaderPhase::Connecting, "connecting", "подключение"}, {LoaderPhase::Erasing, "erasing", "стирание"},
    {LoaderPhase::Writing, "writing", "запись"},            {LoaderPhase::Verifying, "verifying", "проверка"},
    {LoaderPhase::Comparing, "comparing", "сравнение"},     {LoaderPhase::Copying, "copying", "копирование"},
};

// Ways and outcomes are written and read through these two tables. A value without an entry would
// be left out of the line by record_line, and parse_device_line would not know the line.
constexpr struct {
    UpdateWay way;
    const char* name;
} kWayNames[] = {{UpdateWay::Normal, "normal"},
                 {UpdateWay::Sector, "sector"},
                 {UpdateWay::Compressed, "compressed"},
                 {UpdateWay::Difference, "difference"},
                 {UpdateWay::Package, "package"},
                 {UpdateWay::Nothing, "nothing"}};
constexpr struct {
    UpdateOutcome outcome;
    const char* name;
} kOutcomeNames[] = {{UpdateOutcome::Success, "success"},
                     {UpdateOutcome::Failed, "failed"},
                     {UpdateOutcome::WrittenNotChecked, "unchecked"}};

}  // namespace

std::string record_line(UpdateWay way, UpdateOutcome outcome, std::optional<uint64_t> image_size,
                        const std::string& image_md5) {
    std::string line = kRecordLinePrefix;
    for (const auto& known : kWayNames)
        if (known.way == way) line += known.name;
    for (const auto& known : kOutcomeNames)
        if (known.outcome == outcome) line += std::string(" ") + known.name;
    // A dash holds the place of an unknown value, so the size and the MD5 keep their positions for
    // parseImageFacts.
    line += " " + (image_size ? std::to_string(*image_size) : "-");
    return line + " " + (image_md5.empty() ? "-" : image_md5);
}

std::string image_line(std::optional<uint64_t> image_size, const std::string& image_md5) {
    return kImageLinePrefix + (image_size ? std::to_string(*image_size) : "-") + " " +
           (image_md5.empty() ? "-" : image_md5);
}

namespace {

// "8192 0cc1...": a size and an MD5, "-" for either not known; false when
// the text is not that.
bool parseImageFacts(const std::string& facts, DeviceLine& line) {
    // Without a blank the whole text is taken as the size and the MD5 stays empty, which the check
    // below refuses.
    const size_t blank = facts.find(' ');
    const std::string size = facts.substr(0, blank), md5 = blank == std::string::npos ? "" : facts.substr(blank + 1);
    // Up to 19 digits always fit into 64 bits, so stoull below cannot throw for a number out of
    // range.
    const bool digits = !size.empty() && size.size() <= 19 &&
                        std::all_of(size.begin(), size.end(), [](char c) { return c >= '0' && c <= '9'; });
    const bool hex = md5.size() == 32 && std::all_of(md5.begin(), md5.end(), [](char c) {
                         return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                     });
    // Refused before anything is stored, so `line` is unchanged when the answer is false.
    if ((!digits && size != "-") || (!hex && md5 != "-")) return false;
    line.image_size = digits ? std::optional<uint64_t>(std::stoull(size)) : std::nullopt;
    line.image_md5 = hex ? md5 : "";
    return true;
}

}  // namespace

UpdateOutcome recorded_outcome(const DeviceStatus& status) {
    // The way the process ended outranks what it said: a reported success followed by a crash or a
    // non-zero code is recorded as failed. Only "written, not checked" survives such an end. After
    // a clean exit the reported outcome stands, and silence counts as success.
    if (!process_succeeded(status.end))
        return status.outcome == UpdateOutcome::WrittenNotChecked ? UpdateOutcome::WrittenNotChecked
                                                                  : UpdateOutcome::Failed;
    return status.outcome.value_or(UpdateOutcome::Success);
}

UpdateRecordRow device_record_row(const DeviceStatus& status, const UpdateRecordRow& image_row,
                                  const std::vector<std::string>& rest, std::time_t now) {
    UpdateRecordRow row = image_row;
    // `now` is taken as the end of the work, so subtracting the duration gives its start; the
    // fraction of a second is dropped.
    row.when = now - static_cast<std::time_t>(status.seconds);
    row.port = status.device.port;
    row.serial = status.device.serial;
    // Which of the fast ways a silent process took is not known; one that
    // never erased, wrote or copied wrote nothing.
    const bool fast = std::find(rest.begin(), rest.end(), "--fast") != rest.end();
    // --fast outranks the kind of image: a packaged file sent with it is not counted as a package
    // update.
    const bool package = image_kind(image_row.image) == ImageKind::Packaged && !fast;
    // Zero percent proves nothing yet, and the stages "подключение" and "сравнение" are left out
    // because they change nothing in the device.
    const bool wrote = status.percent > 0 || status.stage == "стирание" || status.stage == "запись" ||
                       status.stage == "проверка" || status.stage == "копирование";
    // The way the process named itself comes first. The guess is used only without one, and tests
    // for nothing written before it looks at the kind of update.
    row.way = status.way.value_or(!wrote ? UpdateWay::Nothing
                                  : package ? UpdateWay::Package
                                  : fast  ? UpdateWay::Sector
                                          : UpdateWay::Normal);
    row.outcome = recorded_outcome(status);
    // Size and MD5 come from the device's own process and replace those of `image_row`, even when
    // the process gave none.
    row.image_size = status.image_size;
    row.image_md5 = status.image_md5;
    row.message.clear();
    for (const std::string& line : device_outcome(status)) row.message += (row.message.empty() ? "" : "\n") + line;
    row.seconds = status.seconds;
    return row;
}

std::string phase_line(LoaderPhase phase) {
    for (const PhaseName& known : kPhaseNames)
        if (known.phase == phase) return std::string(kPhaseLinePrefix) + known.name;
    return "";
}

// Tries the machine-read forms one after another and returns at the first match. A line that only
// resembles one, such as a progress line with 101, matches none and comes back as plain text, so
// it reaches the user as a message.
DeviceLine parse_device_line(std::string line) {
    // Lines from Windows can end in "\r\n"; a carriage return left in place would defeat the exact
    // comparisons below.
    std::erase(line, '\r');
    const std::string prefix = kProgressLinePrefix;
    if (line.rfind(prefix, 0) == 0) {
        const std::string number = line.substr(prefix.size());
        // At most three digits, so stoi can neither throw nor overflow.
        if (!number.empty() && number.size() <= 3 && std::all_of(number.begin(), number.end(), [](char c) {
                return c >= '0' && c <= '9';
            })) {
            const int percent = std::stoi(number);
            if (percent <= 100) return {percent, "", "", {}, {}};
        }
    }
    for (const PhaseName& known : kPhaseNames)
        if (line == std::string(kPhaseLinePrefix) + known.name) return {std::nullopt, known.word, "", {}, {}};
    for (const auto& way : kWayNames)
        for (const auto& outcome : kOutcomeNames) {
            const std::string known = kRecordLinePrefix + std::string(way.name) + " " + outcome.name;
            DeviceLine said{std::nullopt, "", "", way.way, outcome.outcome};
            // The size and MD5 may be absent altogether, but if anything follows the outcome it
            // has to parse; otherwise the whole line is treated as text.
            if (line == known || (line.starts_with(known + " ") && parseImageFacts(line.substr(known.size() + 1), said)))
                return said;
        }
    if (line.starts_with(kImageLinePrefix)) {
        DeviceLine said{std::nullopt, "", "", {}, {}};
        // Both facts can be "-", so the flag is what tells such an image line from an empty text
        // line.
        said.image = true;
        if (parseImageFacts(line.substr(std::string(kImageLinePrefix).size()), said)) return said;
    }
    return {std::nullopt, "", line, {}, {}};
}

// Exactly one branch applies per line. Percent and stage are kept apart: a new stage leaves the
// last percent standing, and a percent alone does not move the device out of its starting state.
void apply_device_line(DeviceStatus& status, const std::string& text) {
    const DeviceLine line = parse_device_line(text);
    if (line.percent) {
        status.percent = *line.percent;
    } else if (!line.stage.empty()) {
        status.stage = line.stage;
        status.state = DeviceState::Working;
    } else if (line.outcome) {
        status.way = line.way;
        status.outcome = line.outcome;
        // A record line without facts keeps the size and MD5 that an earlier image line gave; an
        // image line, below, replaces them even with unknown ones.
        if (line.image_size || !line.image_md5.empty()) {
            status.image_size = line.image_size;
            status.image_md5 = line.image_md5;
        }
    } else if (line.image) {
        status.image_size = line.image_size;
        status.image_md5 = line.image_md5;
    } else {
        status.messages.push_back(line.text);
    }
}

void apply_process_end(DeviceStatus& status, const ProcessEnd& end, double seconds) {
    status.end = end;
    // Only the process's end decides between succeeded and failed here; an outcome reported in a
    // record line affects the record row, not this state.
    status.state = process_succeeded(end) ? DeviceState::Succeeded : DeviceState::Failed;
    status.seconds = seconds;
}

std::string process_not_started_text(const std::string& error) {
    return "Не удалось запустить процесс для устройства: " + error;
}

bool process_succeeded(const ProcessEnd& end) { return end.kind == ProcessEnd::Kind::Exited && end.code == 0; }

// Explains an end the process could not explain itself. A non-zero code adds nothing when messages
// were already shown, while a crash, a signal or an unknown end is always told, since earlier
// messages cannot have covered it.
std::string process_end_text(const ProcessEnd& end, bool said_something) {
    switch (end.kind) {
        case ProcessEnd::Kind::Exited:
            if (end.code == 0 || said_something) return "";
            return "Процесс устройства завершился с кодом " + std::to_string(end.code) + ", ничего не сообщив.";
        case ProcessEnd::Kind::Crashed:
            return "Процесс устройства аварийно завершился (" + end.name +
                   "): работа прервана, повторите её для этого устройства.";
        case ProcessEnd::Kind::Signalled:
            return "Процесс устройства остановлен сигналом " + end.name +
                   ": работа прервана, повторите её для этого устройства.";
        case ProcessEnd::Kind::Unknown:
            return "Неизвестно, чем завершился процесс устройства (" + end.name +
                   "): работа не засчитана, повторите её для этого устройства.";
    }
    return "";
}

std::string state_word(const DeviceStatus& status) {
    switch (status.state) {
        case DeviceState::Starting: return "подключение";
        case DeviceState::Working: return status.stage;
        case DeviceState::Succeeded: return "готово";
        // A device stopped on request ends as Failed too; the text in `stopped` is what sets it
        // apart from an error.
        case DeviceState::Failed: return status.stopped.empty() ? "ошибка" : "остановлено";
    }
    return "";
}

std::string elapsed_text(double seconds) {
    // Rounded to the nearest second, with negative times shown as zero. Minutes are not turned
    // into hours: 41.6 gives "0:42" and 3725 gives "62:05".
    const long whole = seconds < 0 ? 0 : static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

std::string device_progress_line(const DeviceStatus& status, const std::vector<DeviceStatus>& all) {
    // Widths are measured over the whole batch at each call, so `all` has to include this device
    // and be the same for every line of one drawing.
    size_t port_width = 0, serial_width = 0;
    for (const DeviceStatus& other : all) {
        port_width = std::max(port_width, text_width(other.device.port));
        serial_width = std::max(serial_width, text_width(serialText(other.device)));
    }
    std::string line = padded(status.device.port, port_width) + "  SN " + padded(serialText(status.device), serial_width);
    // A negative percent means none is known yet; 0 already draws an empty bar with its number.
    if (status.percent >= 0) {
        const int filled = status.percent * kBarWidth / 100;
        char percent[16];
        std::snprintf(percent, sizeof percent, "%3d%%", status.percent);
        line += "  [" + std::string(static_cast<size_t>(filled), '#') +
                std::string(static_cast<size_t>(kBarWidth - filled), '.') + "] " + percent;
    } else {
        line += "  [" + std::string(kBarWidth, ' ') + "]     ";
    }
    return line + "  " + padded(state_word(status), 11) + "  " + elapsed_text(status.seconds);
}

std::string device_state_line(const DeviceStatus& status) {
    std::string line = deviceName(status.device) + ": " + state_word(status);
    if (status.state == DeviceState::Succeeded || status.state == DeviceState::Failed) {
        const std::vector<std::string> outcome = device_outcome(status);
        std::string joined;
        // Joined with blanks, not line breaks, because each change of state takes a single line.
        for (const std::string& part : outcome) joined += (joined.empty() ? "" : " ") + part;
        if (joined != state_word(status)) line += ": " + joined;
    }
    return line + "\n";
}

std::string redraw_text(const std::vector<std::string>& lines, size_t drawn) {
    std::string text;
    // `drawn` counts the lines of the previous drawing, not of this one: after 3 lines, a redraw
    // with 4 goes up 3 and adds one below.
    if (drawn > 0) text += "\x1b[" + std::to_string(drawn) + "A";
    for (const std::string& line : lines) text += "\r" + line + "\x1b[K\n";
    return text;
}

std::vector<std::string> device_outcome(const DeviceStatus& status) {
    std::vector<std::string> lines;
    for (const std::string& message : status.messages)
        if (!message.empty()) lines.push_back(message);
    // The stop text is used only if the process did not succeed: a device that finished its work
    // before the stop took effect shows its real result.
    const std::string end = !status.stopped.empty() && !process_succeeded(status.end)
                                ? status.stopped
                                : process_end_text(status.end, !lines.empty());
    if (!end.empty()) lines.push_back(end);
    // Keeps the result from ever being empty, which summary_table relies on when it takes the
    // first line.
    if (lines.empty()) lines.push_back(state_word(status));
    return lines;
}

namespace {

// What ending the waiting does, after `cause`; `again` follows when devices
// are at work.
std::string waitingEndedText(const std::string& cause, bool watching, size_t running, const std::string& again) {
    const std::string more = again.empty() ? "" : " " + again;
    if (!watching) return cause + ": начатая работа на устройствах (" + std::to_string(running) + ") идёт до конца." + more;
    if (running == 0) return cause + ": ожидание устройств закончено.";
    return cause + ": новые устройства больше не принимаются, начатые обновления (" + std::to_string(running) +
           ") идут до конца." + more;
}

}  // namespace

std::string first_interrupt_text(bool watching, size_t running) {
    return waitingEndedText("Ctrl-C", watching, running, "Ещё раз Ctrl-C — остановить и их.");
}

std::string ending_signal_text(const std::string& signal, bool watching, size_t running) {
    return waitingEndedText(signal, watching, running, "");
}

std::string skipped_device_line(const BatchDevice& device, const std::string& why) {
    return deviceName(device) + ": пропущено. " + why;
}

std::string watch_blind_text(const std::string& reason) {
    return "Подключение устройств здесь не видно: " + reason +
           ". Обновятся только устройства, подключённые сейчас; остальные укажите сами: --port ПОРТ (можно "
           "несколько раз) или --all (все устройства из списка портов).";
}

std::string stopped_devices_text(const std::vector<DeviceStatus>& stopped) {
    std::string names;
    for (const DeviceStatus& status : stopped) names += (names.empty() ? "" : ", ") + deviceName(status.device);
    return "Ctrl-C: остановлены посреди работы: " + names + ".";
}

// Fills each line with as many words as fit, measured in columns. With width 10, "запись блока"
// needs 6 + 1 + 5 = 12 and becomes two lines.
std::vector<std::string> wrap_words(const std::string& text, size_t width) {
    std::vector<std::string> lines;
    std::string line;
    size_t start = 0;
    while (start < text.size()) {
        const size_t space = text.find(' ', start);
        std::string word = text.substr(start, space == std::string::npos ? std::string::npos : space - start);
        start = space == std::string::npos ? text.size() : space + 1;
        // Several blanks in a row give empty words; skipping them joins the neighbours with a
        // single blank.
        if (word.empty()) continue;
        if (!line.empty() && text_width(line) + 1 + text_width(word) > width) {
            lines.push_back(line);
            line.clear();
        }
        // A word wider than a whole line: cut where the line ends (at a
        // character's first byte).
        while (line.empty() && text_width(word) > width && width > 0) {
            size_t cut = 0;
            // Counts a column at each character's first byte and stops at the first byte beyond
            // the width, so the trailing bytes of the last character stay with it.
            for (size_t columns = 0; cut < word.size(); ++cut)
                if ((static_cast<unsigned char>(word[cut]) & 0xC0) != 0x80 && columns++ == width) break;
            lines.push_back(word.substr(0, cut));
            word.erase(0, cut);
        }
        line += (line.empty() ? "" : " ") + word;
    }
    // An empty text still gives one empty line, so callers can count on a first element.
    if (!line.empty() || lines.empty()) lines.push_back(line);
    return lines;
}

std::string summary_table(const std::vector<DeviceStatus>& devices, size_t width) {
    const std::string port_title = "Порт", serial_title = "Серийный номер", outcome_title = "Итог",
                      time_title = "Время";
    size_t port_width = text_width(port_title), serial_width = text_width(serial_title),
           time_width = text_width(time_title);
    for (const DeviceStatus& status : devices) {
        port_width = std::max(port_width, text_width(status.device.port));
        serial_width = std::max(serial_width, text_width(serialText(status.device)));
        time_width = std::max(time_width, text_width(elapsed_text(status.seconds)));
    }
    // The outcome last: its lines can be long, and the ones after the first
    // go under it.
    const auto row = [&](const std::string& port, const std::string& serial, const std::string& time,
                         const std::string& outcome) {
        return padded(port, port_width) + "  " + padded(serial, serial_width) + "  " + padded(time, time_width) + "  " +
               outcome + "\n";
    };
    // The last column is left empty: a terminal that reaches it may move to
    // the next line by itself. Too narrow a terminal still gets some words a line.
    const size_t outcome_column = port_width + serial_width + time_width + 6;
    // The test before the subtraction keeps the unsigned value from wrapping round in a narrow
    // terminal. With columns of 7, 14 and 5 plus three gaps of 2, the outcome starts after 32; a
    // width of 80 leaves it 47. A width of 0 turns the cutting off.
    const size_t outcome_width = width == 0 ? 0 : std::max<size_t>(width > outcome_column + 1 ? width - outcome_column - 1 : 0, 20);
    std::string table = row(port_title, serial_title, time_title, outcome_title);
    for (const DeviceStatus& status : devices) {
        std::vector<std::string> outcome;
        for (const std::string& line : device_outcome(status)) {
            if (outcome_width == 0) {
                outcome.push_back(line);
                continue;
            }
            const std::vector<std::string> cut = wrap_words(line, outcome_width);
            outcome.insert(outcome.end(), cut.begin(), cut.end());
        }
        // front() is valid because device_outcome and wrap_words each return at least one line.
        table += row(status.device.port, serialText(status.device), elapsed_text(status.seconds), outcome.front());
        for (size_t i = 1; i < outcome.size(); ++i) table += row("", "", "", outcome[i]);
    }
    return table;
}

// Joins the arguments so that the usual Windows parsing rules split them back into the same list.
std::string windows_command_line(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) {
        if (!line.empty()) line += ' ';
        // An empty argument has to be quoted as well, or it would vanish from the line and shift
        // those after it.
        if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
            line += argument;
            continue;
        }
        // Backslashes are literal unless a quote follows them: then each
        // counts double, and the quote is escaped by one more.
        line += '"';
        size_t backslashes = 0;
        for (char c : argument) {
            // Held back until the next character shows whether they have to be doubled.
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            // One backslash before a quote becomes three: two stand for the backslash itself and
            // the third escapes the quote.
            if (c == '"') line.append(backslashes * 2 + 1, '\\');
            else line.append(backslashes, '\\');
            backslashes = 0;
            line += c;
        }
        line.append(backslashes * 2, '\\');
        line += '"';
    }
    return line;
}
