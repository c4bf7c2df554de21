/*
 * Judges how a device's process ended and puts it into words for the user. An exit with code 0 is
 * the single success; the other kinds each get a text naming the code, signal or reason.
 */
#include "devices/process_end.h"

bool process_succeeded(const ProcessEnd& end) { return end.kind == ProcessEnd::Kind::Exited && end.code == 0; }

std::string process_end_text(const ProcessEnd& end, bool said_something) {
    switch (end.kind) {
        case ProcessEnd::Kind::Exited:
            // A non-zero exit after messages adds nothing, as those messages already tell the
            // reason. Code 3 with no message gives the sentence with 3 in it.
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
    // Each case returns, so this is reached only by a value outside the enum.
    return "";
}

std::string process_not_started_text(const std::string& error) {
    return "Не удалось запустить процесс для устройства: " + error;
}
