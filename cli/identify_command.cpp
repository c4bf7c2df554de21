// pelorus-wifi identify --port PORT [FOLDER...]
#include <CLI/App.hpp>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/image_argument.h"
#include "cli/terminal_front_end.h"
#include "link/utf8_path.h"
#include "update/module_identity.h"

namespace {

// Checks the arguments of identify, queries the module and prints what it answered.
// declareIdentify binds the CLI11 options to a shared IdentifyOptions, parsing fills it, and only
// then does the returned runner hand it to runIdentify. Bad arguments throw UsageError before the
// query starts, and a query without an answer gives kExitFailure.
struct IdentifyOptions {
    std::vector<std::string> ports;
    std::vector<std::string> folders;
};

int runIdentify(const IdentifyOptions& options, const CommandContext& context) {
    // The shared port option accepts repeats, so the limit of one device is kept here: "--port A
    // --port B" arrives as two entries and is refused.
    if (options.ports.size() > 1) throw UsageError("identify спрашивает одно устройство: укажите один --port");
    const std::string port = options.ports.empty() ? "" : options.ports.front();
    // Covers both an absent --port, which leaves the list empty, and one given with an empty
    // value.
    if (port.empty()) throw UsageError("не указан порт (--port ПОРТ)");
    for (const std::string& folder : options.folders) {
        std::error_code error;
        // With an error_code this call returns false instead of throwing, so a missing path, an
        // unreadable one and a plain file all end in the same usage error.
        if (!std::filesystem::is_directory(path_from_utf8(folder), error))
            throw UsageError("«" + folder + "» не папка: укажите папки, где лежат образы .bin");
    }
    TerminalFrontEnd front_end(context.progress_bar, UpdateKind::Fast, 0, context.report_progress);
    ModuleIdentity identity;
    // The identity is read only after Answered, so a failed query prints no report lines.
    if (run_identify(port, options.folders, front_end, identity) != IdentifyResult::Answered) return kExitFailure;
    for (const std::string& line : identity_lines(identity)) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return kExitSuccess;
}

CommandRunner declareIdentify(CLI::App& command) {
    // CLI11 keeps references to these fields and writes them after this function has returned; the
    // runner's copy of the pointer keeps them alive until it has run.
    auto options = std::make_shared<IdentifyOptions>();
    command.description(
        "Узнаёт, ничего не записывая, что хранят обе копии прошивки в модуле\n"
        "Wi-Fi (по адресам 0x001000 и 0x101000): модуль присылает MD5 каждого\n"
        "сектора 4 КиБ, и они сравниваются с образами .bin из папок FOLDER и с\n"
        "образами, которые эта программа записывала раньше. Около 15 секунд на\n"
        "9600 бод; затем модуль запускает свою прошивку.");
    add_port_option(command, options->ports);
    command.add_option("FOLDER", options->folders, "папки с образами .bin, которые сравнить с модулем")
        ->type_name("");
    command.footer(
        "Ответ идёт в стандартный вывод, по строке на копию и строка о том,\n"
        "одинаковы ли копии:\n"
        "  Копия 1 (0x001000): wifi-1.5.bin, целиком\n"
        "  Копия 2 (0x101000): неизвестная прошивка, 434176 байт, MD5 ...\n"
        "  Копии различаются\n"
        "Копия, в которой после образа записано ещё что-то, называется с\n"
        "\"не целиком\" и длиной остатка; стёртая копия — \"стёрта, прошивки нет\".\n"
        "Длина неизвестной прошивки — до конца последнего не стёртого\n"
        "сектора, MD5 — этих байтов. Код 0, когда модуль ответил; 1, когда\n"
        "модуль или программа в его памяти не ответили (сообщение в поток\n"
        "ошибок).");
    return [options](const CommandContext& context) { return runIdentify(*options, context); };
}

}  // namespace

const CliCommand kIdentifyCommand = {
    "identify",
    "identify --port PORT [FOLDER...]",
    "узнать, какая прошивка записана в модуле",
    declareIdentify,
};
