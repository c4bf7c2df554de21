/*
 * Composes the sentences a batch says about interrupts, skipped devices and a watch that sees no
 * arrivals. Ctrl-C and outside signals share waitingEndedText and differ in the cause and in the
 * hint that a second press stops the devices too.
 */
#include "devices/batch_texts.h"

namespace {

// What ending the waiting does, after `cause`; `again` follows when devices
// are at work.
std::string waitingEndedText(const std::string& cause, bool watching, size_t running, const std::string& again) {
    // The blank belongs to the hint, so an empty `again` leaves none at the end of the sentence.
    const std::string more = again.empty() ? "" : " " + again;
    if (!watching) return cause + ": начатая работа на устройствах (" + std::to_string(running) + ") идёт до конца." + more;
    // Nothing is at work here, so the hint about stopping devices is left out even when the caller
    // gave one.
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

std::string stopped_devices_text(const std::vector<DeviceStatus>& stopped) {
    std::string names;
    for (const DeviceStatus& status : stopped)
        names += (names.empty() ? "" : ", ") + device_display_name(status.device);
    return "Ctrl-C: останавливаются, как только модуль допишет текущий блок: " + names + ".";
}

std::string skipped_device_line(const BatchDevice& device, const std::string& why) {
    return device_display_name(device) + ": пропущено. " + why;
}

std::string watch_blind_text(const std::string& reason) {
    return "Подключение устройств здесь не видно: " + reason +
           ". Обновятся только устройства, подключённые сейчас; остальные укажите сами: --port ПОРТ (можно "
           "несколько раз) или --all (все устройства из списка портов).";
}
