// pelorus-wifi settings --port PORT [--json]
#include <CLI/App.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/command.h"
#include "flow/settings_readout.h"

namespace {

struct SettingsOptions {
    std::string port;
    bool json = false;
};

void write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

int runSettings(const SettingsOptions& options) {
    if (options.port.empty()) throw UsageError("no port given (--port PORT)");

    const SettingsReadout readout = read_module_settings(options.port);
    if (readout.status != SettingsReadoutStatus::Read) {
        std::fprintf(stderr, "%s\n", settings_readout_message(readout.status));
        if (!readout.port_problem.empty()) std::fprintf(stderr, "%s\n", readout.port_problem.c_str());
        return kExitFailure;
    }
    if (options.json) {
        write(readout.text + "\n");
    } else {
        for (const SettingsRow& row : readout.rows) write(row.key + "=" + row.value + "\n");
    }
    return std::fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
}

CommandRunner declareSettings(CLI::App& command) {
    auto options = std::make_shared<SettingsOptions>();
    command.description(
        "Читает настройки, которые модуль Wi-Fi хранит во флеш-памяти (объект\n"
        "JSON в секторе 0x3F9000), через его загрузчик на 9600 бод и выводит их в\n"
        "стандартный вывод, по строке key=value на каждую, в порядке хранения;\n"
        "повторяющиеся имена дают по строке, числа сохраняют свой текст, true,\n"
        "false, null, объекты и массивы дают пустое значение.");
    command
        .add_option("-p,--port", options->port,
                    "последовательный порт устройства: имя, как в списке портов\n"
                    "(ttyACM0, то есть /dev/ttyACM0), или путь (/dev/pts/3)")
        ->type_name("PORT");
    command.add_flag("--json", options->json, "вывести вместо этого хранимый текст JSON как есть");
    command.footer(
        "Модуль остаётся в программе чтения до следующего перезапуска (его\n"
        "перезапускает любая следующая команда). Если настройки прочитать не\n"
        "удалось, одно сообщение в потоке ошибок говорит почему, код завершения 1.");
    return [options](const CommandContext&) { return runSettings(*options); };
}

}  // namespace

const CliCommand kSettingsCommand = {
    "settings",
    "settings --port PORT [--json]",
    "вывести настройки, хранимые в модуле",
    declareSettings,
};
