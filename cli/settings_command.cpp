// pelorus-wifi settings --port PORT [--json]
#include <CLI/App.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/command.h"
#include "cli/device_batch_run.h"
#include "settings/settings_readout.h"
#include "link/log_record.h"

namespace {

struct SettingsOptions {
    DeviceChoice devices;
    bool json = false;
};

// Writes by length rather than through a format, so a "%" or a zero byte in a stored setting goes
// out unchanged.
void write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

int runSettings(const SettingsOptions& options, const CommandContext& context) {
    // A batch is handed over whole and returns here, before the single-port check below. The job
    // carries only what is put into it, so --json has to be added again as argument text.
    if (options.devices.batch()) {
        BatchJob job{"settings", {}, std::nullopt, ""};
        if (options.json) job.rest.push_back("--json");
        return run_device_batch(job, options.devices, context);
    }
    // The emptiness test comes first because front() on an empty vector is undefined.
    if (options.devices.ports.empty() || options.devices.ports.front().empty())
        throw UsageError("не указан порт (--port ПОРТ)");

    const SettingsReadout readout = read_module_settings(options.devices.ports.front());
    if (readout.status != SettingsReadoutStatus::Read) {
        // One text goes to both the log and standard error. Standard output has had nothing
        // written to it yet, so a script never takes a failed read for settings.
        const std::string text = settings_readout_failure_text(readout.status, readout.reason);
        log_record_message(text);
        std::fprintf(stderr, "%s\n", text.c_str());
        return kExitFailure;
    }
    if (options.json) {
        write(readout.text + "\n");
    } else {
        // Rows are printed in the order given and not merged; one with an empty value still gives
        // its line, "key=".
        for (const SettingsRow& row : readout.rows) write(row.key + "=" + row.value + "\n");
    }
    // Output may still sit in the buffer, so it is flushed before the exit code is chosen: data
    // that cannot be delivered at this point turns success into failure.
    return std::fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
}

CommandRunner declareSettings(CLI::App& command) {
    // Shared with the returned runner, because the parser writes into it only after this function
    // has ended.
    auto options = std::make_shared<SettingsOptions>();
    command.description(
        "Читает настройки, которые модуль Wi-Fi хранит во флеш-памяти (объект\n"
        "JSON в секторе 0x3F9000), через его загрузчик на 9600 бод и выводит их в\n"
        "стандартный вывод, по строке key=value на каждую, в порядке хранения;\n"
        "повторяющиеся имена дают по строке, числа сохраняют свой текст, true,\n"
        "false, null, объекты и массивы дают пустое значение.");
    add_device_options(command, options->devices);
    command.add_flag("--json", options->json, "вывести вместо этого хранимый текст JSON как есть");
    command.footer(
        "Модуль остаётся в программе чтения до следующего перезапуска (его\n"
        "перезапускает любая следующая команда). Если настройки прочитать не\n"
        "удалось, одно сообщение в потоке ошибок говорит почему, код завершения 1.");
    return [options](const CommandContext& context) { return runSettings(*options, context); };
}

}  // namespace

const CliCommand kSettingsCommand = {
    "settings",
    "settings --port PORT [--json]",
    "вывести настройки, хранимые в модуле",
    declareSettings,
};
