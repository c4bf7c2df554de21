// The user's text for a port that did not open; shared by both platforms,
// each of which finds out the problem its own way.
#include "link/port_open_failure.h"

#include "link/serial_device.h"

// Each named problem returns its complete text from inside the switch; only Other breaks out to
// the general sentence at the end, the one place where the system's own error text is used.
std::string describe_port_open_failure(const PortOpenFailure& failure) {
    const std::string& port = failure.path;
    switch (failure.problem) {
        case PortOpenProblem::None:
            return "";
        case PortOpenProblem::NotChosen:
            // The std::string wrapper is needed: the literal and kExamplePort are both plain char
            // pointers, which + cannot join.
            return std::string("Порт не выбран: выберите порт устройства в списке «COM Порт:» или введите его имя, "
                               "например ") +
                   serial_device::kExamplePort + ".";
        case PortOpenProblem::Missing:
            return "Порт " + port + " не найден: устройство не подключено. Подключите устройство и выберите его порт заново.";
        case PortOpenProblem::NotSerial:
            return port + " не последовательный порт. Выберите порт устройства.";
        case PortOpenProblem::PermissionDenied:
            return "Нет доступа к порту " + port +
                   ". Установите пакет pelorus-wifi (его правило udev открывает порт устройства вошедшему "
                   "пользователю) и переподключите устройство, или добавьте пользователя в группу dialout "
                   "(sudo usermod -aG dialout $USER) и войдите в систему заново.";
        case PortOpenProblem::Busy: {
            std::string text = "Порт " + port + " занят другой программой";
            // Holders 12 "a" and 34 "b" give ": a (PID 12), b (PID 34)". With no holders known the
            // loop adds nothing and the sentence still reads whole.
            for (size_t i = 0; i < failure.holders.size(); ++i)
                text += (i == 0 ? ": " : ", ") + failure.holders[i].name + " (PID " +
                        std::to_string(failure.holders[i].pid) + ")";
            return text + ". Закройте её и повторите.";
        }
        case PortOpenProblem::Other:
            break;
    }
    std::string text = "Не удалось открыть порт " + port;
    // Without an error text the colon is left out too, so the sentence ends right after the port
    // name.
    if (!failure.error_text.empty()) text += ": " + failure.error_text;
    return text + ".";
}

// The path can stay empty because the NotChosen text never uses it.
std::string no_port_chosen_text() { return describe_port_open_failure({PortOpenProblem::NotChosen, "", "", {}}); }
