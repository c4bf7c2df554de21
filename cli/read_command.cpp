// pelorus-wifi read --port PORT [--copy 1|2] FILE
#include <CLI/App.hpp>
#include <memory>
#include <string>

#include "cli/command.h"
#include "cli/terminal_front_end.h"
#include "update/module_readback.h"

namespace {

// The option parser writes these fields through references while it parses; copy stays 1 when
// --copy is absent.
struct ReadOptions {
    std::string port;
    int copy = 1;
    std::string file;
};

// Checks all three options before the port is used, so a bad call ends in UsageError with no
// device touched.
int runRead(const ReadOptions& options, const CommandContext& context) {
    // required() only makes sure the option was given; an empty value still gets this far.
    if (options.port.empty()) throw UsageError("не указан порт (--port ПОРТ)");
    // The option has no validator, so any integer that parses arrives here: --copy 3 ends in a
    // message closing with "не 3".
    if (options.copy != 1 && options.copy != 2) throw UsageError("--copy: копия 1 или 2, не " + std::to_string(options.copy));
    if (options.file.empty()) throw UsageError("не указан файл, в который сохранить прошивку");
    // No raw image is sent, so there is no size to estimate from and 0 is passed.
    TerminalFrontEnd front_end(context.progress_bar, UpdateKind::Fast, 0, context.report_progress);
    return run_module_readback(options.port, options.copy, options.file, front_end).result == ReadbackResult::Saved
               ? kExitSuccess
               : kExitFailure;
}

CommandRunner declareRead(CLI::App& command) {
    // Parsing fills the options after this function has returned, so they live on the heap; a
    // local would leave add_option's references dangling. The returned runner holds the shared
    // pointer and must therefore be kept until parsing is over.
    auto options = std::make_shared<ReadOptions>();
    command.description(
        "Сохраняет в FILE прошивку, которую хранит модуль Wi-Fi: одну копию (1 по\n"
        "адресу 0x001000, 2 по адресу 0x101000, по 1 МиБ) до конца её последнего\n"
        "не стёртого сектора. Модуль сначала присылает MD5 каждого сектора копии,\n"
        "затем небольшая программа в его ОЗУ читает копию и присылает её сжатой;\n"
        "каждый сектор сверяется со своей суммой. Файл появляется только целым:\n"
        "при сбое или остановке его нет. Затем модуль запускает свою прошивку.");
    command.add_option("--port", options->port, "порт устройства")->required()->type_name("PORT");
    command.add_option("--copy", options->copy, "какую копию сохранить: 1 (по умолчанию) или 2")->type_name("1|2");
    // A name without dashes makes this a positional argument.
    command.add_option("FILE", options->file, "файл для прошивки (.bin)")->required()->type_name("");
    command.footer(
        "Итог идёт в поток ошибок: \"Прошивка модуля сохранена: ...\" с размером\n"
        "файла и его MD5 (код 0) или сообщение о том, почему прошивка не\n"
        "прочитана или не сохранена (код 1). Файл кончается на границе сектора\n"
        "(4 КиБ), поэтому его MD5 может отличаться от MD5 записанного образа; как\n"
        "любой .bin рядом с образом, он может быть основой следующей разностной\n"
        "прошивки. Чтение 1 МиБ прошивки на 9600 бод занимает около 10 минут.");
    return [options](const CommandContext& context) { return runRead(*options, context); };
}

}  // namespace

const CliCommand kReadCommand = {
    "read",
    "read --port PORT [--copy 1|2] FILE",
    "сохранить прошивку модуля в файл",
    declareRead,
};
