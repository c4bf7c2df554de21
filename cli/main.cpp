// pelorus-wifi: the command-line front end of the Wi-Fi module update.
// Picks the command by its name, parses its arguments with CLI11, points the
// diagnostic log where --log says and runs it (the contract is in command.h).
#include <CLI/App.hpp>
#include <CLI/Config.hpp>
#include <CLI/Formatter.hpp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "loader/stop_request.h"
#include "cli/command_help.h"
#include "cli/console.h"
#include "devices/device_report_lines.h"
#include "devices/device_process.h"
#include "cli/log_destination.h"
#include "cli/parse_error_text.h"
#include "cli/process_setup.h"
#include "kept/log_file_record.h"
#include "kept/user_data_folder.h"
#include "link/diag.h"
#include "link/log_record.h"
#include "link/version.h"

namespace {

#define PELORUS_CLI_COMMAND(Name) &k##Name##Command,
const CliCommand* const kCommands[] = {
#include "cli/command_list.h"
};
#undef PELORUS_CLI_COMMAND

const char kCommonFooter[] =
    "--log FILE пишет журнал обмена по последовательной линии с загрузчиком\n"
    "модуля (строки CR LF) в FILE, \"-\" — в стандартный поток ошибок; без него\n"
    "журнал обмена не ведётся. Сообщения и ход работы идут в стандартный поток ошибок.\n"
    "Код завершения: 0 успех, 1 ошибка, 2 неверный вызов.";

void printOverview(std::FILE* out) {
    std::fprintf(out,
                 "Использование: pelorus-wifi КОМАНДА [ПАРАМЕТРЫ]\n"
                 "\n"
                 "Обновляет прошивку модуля Wi-Fi устройства Pelorus через его\n"
                 "последовательный порт. Данные идут в стандартный вывод, сообщения и ход\n"
                 "работы — в стандартный поток ошибок, журнал обмена — в файл,\n"
                 "указанный в --log. Код завершения: 0 успех, 1 ошибка, 2 неверный вызов.\n"
                 "\n"
                 "Команды:\n");
    for (const CliCommand* command : kCommands)
        std::fprintf(out, "  %-30s %s\n", command->usage, command->summary);
    std::fprintf(out,
                 "\nПодробно о команде: \"pelorus-wifi КОМАНДА --help\".\n"
                 "Версия программы: \"pelorus-wifi --version\".\n");
}

bool isHelp(const char* arg) {
    return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "help") == 0;
}

const CliCommand* findCommand(const char* name) {
    for (const CliCommand* command : kCommands)
        if (std::strcmp(name, command->name) == 0) return command;
    return nullptr;
}

int usageError(const CliCommand& command, const std::string& problem) {
    log_record_message(problem);
    std::fprintf(stderr, "pelorus-wifi %s: %s\nЕё параметры: \"pelorus-wifi %s --help\".\n", command.name,
                 problem.c_str(), command.name);
    return kExitUsage;
}

// --port given more than once, --all with --port beside it (ports' own
// --all lists ports) or --watch: a batch of devices, each keeping a log of
// its own.
bool severalDevices(const CLI::App& parser) {
    const CLI::Option* port = parser.get_option_no_throw("--port");
    const CLI::Option* all = parser.get_option_no_throw("--all");
    const CLI::Option* watch = parser.get_option_no_throw("--watch");
    return (port && (port->count() > 1 || (all && all->count() > 0))) || (watch && watch->count() > 0);
}

int runCommand(const CliCommand& command, int argc, char** argv) {
    CLI::App parser;
    parser.name(std::string("pelorus-wifi ") + command.name);
    parser.formatter(std::make_shared<CommandHelp>(command.usage));
    parser.option_defaults()->group("Параметры");
    parser.set_help_flag("-h,--help", "этот текст");
    std::string log_target;
    parser.add_option("--log", log_target, "вести журнал обмена в FILE (\"-\": поток ошибок)")
        ->type_name("FILE");
    bool report_progress = false;
    parser.add_flag(kReportProgressOption, report_progress)->group("");
    CommandRunner run = command.declare(parser);
    parser.footer(parser.get_footer().empty() ? kCommonFooter : parser.get_footer() + "\n\n" + kCommonFooter);

    try {
        parser.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(parser.help().c_str(), stdout);
        return kExitSuccess;
    } catch (const CLI::ParseError& error) {
        return usageError(command, parse_error_text(error, parser.remaining()));
    }

    CommandContext context;
    context.report_progress = report_progress;
    // A device's own process of a batch: its parent stops it through its
    // standard input; the update stops at its next safe point.
    StopRequest stop;
    StopRequestInstalled stop_installed(&stop);
    context.stop = &stop;
    if (report_progress) listen_for_stop_request([&stop] { stop.request(); });
    if (severalDevices(parser)) {
        context.log_target = log_target;
        context.logging = !log_target.empty();
        context.progress_bar = is_terminal(stderr);
        try {
            return run(context);
        } catch (const UsageError& error) {
            return usageError(command, error.what());
        }
    }

    LogDestination log;
    if (!log_target.empty()) {
        std::string reason;
        if (!log.open(log_target, reason)) {
            std::fprintf(stderr, "pelorus-wifi %s: не удаётся писать журнал обмена %s: %s\n", command.name, log_target.c_str(),
                         reason.c_str());
            return kExitFailure;
        }
    }
    diag_set_output(log.stream());
    // A file gets the header and the outcome a technician sends; standard
    // error ("-") only the log's lines.
    std::unique_ptr<LogFileRecord> record;
    if (log.stream() && !log_target.empty() && log_target != "-") record = std::make_unique<LogFileRecord>(log.stream());

    context.logging = log.stream() != nullptr;
    context.progress_bar = is_terminal(stderr) && !log.onTerminal();
    int status;
    try {
        status = run(context);
    } catch (const UsageError& error) {
        status = usageError(command, error.what());
    }
    diag_flush();
    diag_set_output(nullptr);
    if (record) record->finish(status);
    return status;
}

}  // namespace

int main(int raw_argc, char** raw_argv) {
    prepare_process();
    std::vector<std::string> arguments = utf8_arguments(raw_argc, raw_argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    const int argc = static_cast<int>(arguments.size());
    char** argv = pointers.data();

    if (argc < 2) {
        printOverview(stderr);
        return kExitUsage;
    }
    if (isHelp(argv[1])) {
        printOverview(stdout);
        return kExitSuccess;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("pelorus-wifi %s\n", pelorus_version());
        return kExitSuccess;
    }
    const CliCommand* command = findCommand(argv[1]);
    if (!command) {
        std::fprintf(stderr, "pelorus-wifi: неизвестная команда \"%s\"\n\n", argv[1]);
        printOverview(stderr);
        return kExitUsage;
    }
    // Logs, record and images of an earlier version where this one keeps them.
    move_earlier_user_data();
    // CLI11 takes its first argument for the program name: the command's.
    return runCommand(*command, argc - 1, argv + 1);
}
