// pelorus-wifi verify --port PORT FILE.bin
#include <CLI/App.hpp>
#include <memory>
#include <optional>
#include <string>

#include "cli/command.h"
#include "cli/device_batch_run.h"
#include "cli/image_argument.h"
#include "cli/stop_on_interrupt.h"
#include "cli/terminal_front_end.h"
#include "loader/raw_update.h"

namespace {

struct VerifyOptions {
    DeviceChoice devices;
    std::string file;
};

int runVerify(const VerifyOptions& options, const CommandContext& context) {
    if (options.devices.batch()) {
        check_device_choice(options.devices, context);
        // With --all there may be no port to name, so the option itself is passed in its place.
        // Without --all, front() needs batch() to be true only when at least one port was given.
        if (!raw_image_given(options.devices.all ? "--all" : options.devices.ports.front(), options.file, "verify проверяет"))
            return kExitFailure;
        // The "--" ends the options for the parser, so a file name that begins with a dash is
        // still read as FILE.bin.
        return run_device_batch({"verify", {"--", options.file}, std::nullopt, ""}, options.devices, context);
    }
    const std::string port = options.devices.ports.empty() ? "" : options.devices.ports.front();
    if (!raw_image_given(port, options.file, "verify проверяет")) return kExitFailure;
    // Ctrl-C: stopped before the checking program starts (it writes nothing).
    std::optional<StopOnInterrupt> interrupts;
    // Held in an optional at function scope, so the handler, once made, stays in place until
    // run_raw_verify has returned. A run that reports its progress makes none, and neither does
    // one without a stop object.
    if (!context.report_progress && context.stop) interrupts.emplace(*context.stop);
    TerminalFrontEnd front_end(false, UpdateKind::Raw, 0, context.report_progress);
    switch (run_raw_verify(port, options.file, front_end)) {
    // Success is the one named case: whatever else run_raw_verify returns, also a result added
    // later, ends with the failure code.
    case RawVerifyResult::Verified: return kExitSuccess;
    default: return kExitFailure;
    }
}

CommandRunner declareVerify(CLI::App& command) {
    // The parser keeps references to these fields and fills them after this function has returned.
    // Shared ownership, held on by the lambda returned below, keeps them alive until the command
    // runs; a local object would leave the references dangling.
    auto options = std::make_shared<VerifyOptions>();
    command.description(
        "Проверяет, ничего не записывая, что обе копии образа FILE.bin (по\n"
        "адресам 0x001000 и 0x101000) есть во флеш-памяти модуля Wi-Fi: небольшая\n"
        "программа в ОЗУ модуля считает MD5 каждой копии функциями ПЗУ и\n"
        "присылает суммы, которые сравниваются с суммой файла. Занимает несколько\n"
        "секунд (чтение копий на 9600 бод заняло бы около 36 минут на МиБ\n"
        "образа); затем модуль запускает свою прошивку.");
    command.add_option("FILE.bin", options->file, "образ флеш-памяти (.bin), который был записан")->type_name("");
    add_device_options(command, options->devices);
    command.footer(
        "Итог идёт в поток ошибок: \"Проверка прошивки прошла: обе копии\n"
        "совпадают с файлом\" (код 0), \"Проверка прошивки не прошла:\n"
        "вторая копия не совпадает\" и подобное (код 1) или \"Прошивка не\n"
        "проверена: ...\", когда программа проверки в ОЗУ модуля не ответила\n"
        "(код 1).");
    return [options](const CommandContext& context) { return runVerify(*options, context); };
}

}  // namespace

const CliCommand kVerifyCommand = {
    "verify",
    "verify --port PORT FILE.bin",
    "проверить обе копии образа .bin во флеш-памяти модуля",
    declareVerify,
};
