/*
 * Builds a device's status from its process's lines and end, then derives the shown words, the
 * outcome and the record row from it. Lines go in through apply_device_line, the end through
 * apply_process_end. The outcome and the row depend on `status.end`, which starts as Unknown and
 * so counts as a failure until the end is applied. device_record_row draws on recorded_outcome and
 * device_outcome.
 */
#include "devices/device_status.h"

#include <algorithm>

#include "devices/device_report_lines.h"
#include "update/image_kind.h"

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
        // A record line without facts keeps what an earlier image line told: "@image 8192 -" and
        // then "@record normal failed" leaves the size at 8192.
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
    status.state = process_succeeded(end) ? DeviceState::Succeeded : DeviceState::Failed;
    status.seconds = seconds;
}

// A claimed success does not outlive a bad end: "success" followed by exit code 1 is recorded as
// Failed.
UpdateOutcome recorded_outcome(const DeviceStatus& status) {
    // The process says itself when it stopped as asked or wrote unchecked.
    if (!process_succeeded(status.end))
        return status.outcome == UpdateOutcome::WrittenNotChecked || status.outcome == UpdateOutcome::Stopped
                   ? *status.outcome
                   : UpdateOutcome::Failed;
    // An exit with 0 and no record line counts as a success.
    return status.outcome.value_or(UpdateOutcome::Success);
}

UpdateRecordRow device_record_row(const DeviceStatus& status, const UpdateRecordRow& image_row,
                                  const std::vector<std::string>& rest, std::time_t now) {
    UpdateRecordRow row = image_row;
    // The row carries the start of the update, so the running time is taken off its end; the cast
    // drops fractions, 12.9 seconds becoming 12.
    row.when = now - static_cast<std::time_t>(status.seconds);
    row.port = status.device.port;
    row.serial = status.device.serial;
    // Which of the fast ways a silent process took is not known; one that
    // never erased, wrote or copied wrote nothing.
    const bool fast = std::find(rest.begin(), rest.end(), "--fast") != rest.end();
    const bool package = image_kind(image_row.image) == ImageKind::Packaged && !fast;
    // `percent` starts at -1 and a bar at 0 proves nothing, hence > 0. The stages are compared as
    // shown words, so they must stay the same as the words in kPhaseNames.
    const bool wrote = status.percent > 0 || status.stage == "стирание" || status.stage == "запись" ||
                       status.stage == "проверка" || status.stage == "копирование";
    // The process's own word comes first; the rest is inferred. With --fast, even a packaged image
    // counts as Sector, because `package` is false then.
    row.way = status.way.value_or(!wrote ? UpdateWay::Nothing
                                  : package ? UpdateWay::Package
                                  : fast  ? UpdateWay::Sector
                                          : UpdateWay::Normal);
    row.outcome = recorded_outcome(status);
    row.image_size = status.image_size;
    row.image_md5 = status.image_md5;
    row.message.clear();
    for (const std::string& line : device_outcome(status)) row.message += (row.message.empty() ? "" : "\n") + line;
    row.seconds = status.seconds;
    return row;
}

std::string state_word(const DeviceStatus& status) {
    switch (status.state) {
        case DeviceState::Starting: return "подключение";
        case DeviceState::Working: return status.stage;
        case DeviceState::Succeeded: return "готово";
        case DeviceState::Failed:
            // Either sign is enough for "остановлено": the parent's stop text or the process's own
            // Stopped outcome.
            return status.stopped.empty() && status.outcome != UpdateOutcome::Stopped ? "ошибка" : "остановлено";
    }
    return "";
}

std::vector<std::string> device_outcome(const DeviceStatus& status) {
    std::vector<std::string> lines;
    for (const std::string& message : status.messages)
        if (!message.empty()) lines.push_back(message);
    // A process that stopped at a safe point said in its message what the
    // copies hold; its exit status adds nothing.
    const bool stopped_itself = status.outcome == UpdateOutcome::Stopped && !lines.empty();
    // The parent's stop text is used only if the process did not succeed: one that finished with 0
    // despite the request is not shown as stopped.
    const std::string end = stopped_itself ? ""
                            : !status.stopped.empty() && !process_succeeded(status.end)
                                ? status.stopped
                                : process_end_text(status.end, !lines.empty());
    if (!end.empty()) lines.push_back(end);
    // The summary gets at least one entry, here the state's word, when there is neither a message
    // nor an end text.
    if (lines.empty()) lines.push_back(state_word(status));
    return lines;
}
