// pelorus-wifi terminal --port PORT [--baud 115200|9600] [--capture FILE] [--self-test [--expect TEXT]]
#include <CLI/App.hpp>
#include <CLI/Validators.hpp>
#include <memory>
#include <string>

#include "cli/command.h"
#include "cli/image_argument.h"
#include "cli/terminal_session.h"

namespace {

CommandRunner declareTerminal(CLI::App& command) {
    // Starts with TerminalOptions' defaults (115200 baud, no capture, the usual self-test answer),
    // and parsing overwrites only what the user names. The runner's copy of the pointer keeps the
    // bound fields alive.
    auto options = std::make_shared<TerminalOptions>();
    command.description(
        "Диагностический терминал, как по F1 в окне: открывает порт, посылает\n"
        "\"WRUN\" (модуль перезапускается в свою прошивку), затем дважды, с\n"
        "промежутком в секунду, тестовый запрос \"TST\\r\\n\". Что присылает\n"
        "устройство, сразу идёт в стандартный вывод; стандартный ввод идёт в\n"
        "устройство, каждый конец строки как CR LF.");
    command
        .add_option("-p,--port", options->port, kPortOptionHelp)
        ->type_name("PORT")
        ->required();
    // Another rate, say 57600, is refused during parsing, so the runner never sees it.
    command.add_option("-b,--baud", options->baud, "115200 (скорость окна, пока не было прошивки) или 9600")
        ->type_name("RATE")
        ->check(CLI::IsMember({115200, 9600}));
    command.add_option("-c,--capture", options->capture, "также писать каждый принятый байт без изменений в FILE")
        ->type_name("FILE");
    // The option's pointer is kept because --expect below names it as its condition.
    CLI::Option* self_test = command.add_flag(
        "--self-test", options->self_test,
        "не читать ввод: слушать секунду после приветствия; успех (код 0),\n"
        "если модуль ответил \"TST OK\", иначе ошибка (код 1)");
    // needs() makes --expect without --self-test a parsing error, since the answer decides the
    // result of a self-test alone.
    command.add_option("--expect", options->expect, "ответ, который самопроверка ищет вместо \"TST OK\"")
        ->type_name("TEXT")
        ->needs(self_test);
    command.footer(
        "В терминале клавиши идут в устройство как нажаты; Ctrl-] или Ctrl-C\n"
        "завершает сеанс. Из канала сеанс завершается через секунду после конца\n"
        "ввода и приветствия. Файл записи сначала очищается; если писать в него\n"
        "нельзя, об этом сообщается и терминал работает без него.\n"
        "Код завершения 1: порт не открылся или самопроверка не прошла.");
    // The context goes unused: the session writes to the standard streams itself and draws no
    // progress.
    return [options](const CommandContext&) {
        if (options->port.empty()) throw UsageError("не указан порт (--port ПОРТ)");
        // The session's answer watch ignores all input when its expected text is empty, so such a
        // self-test could never pass; it is refused before the port opens.
        if (options->expect.empty()) throw UsageError("--expect требует текст");
        // The session keeps a reference to the options, not a copy; the pointer captured here
        // outlasts the run. Its result, 0 or 1, is returned directly as the command's own.
        return run_terminal_session(*options);
    };
}

}  // namespace

const CliCommand kTerminalCommand = {
    "terminal",
    "terminal --port PORT [OPTIONS]",
    "диагностический терминал на порту; самопроверка для скриптов",
    declareTerminal,
};
