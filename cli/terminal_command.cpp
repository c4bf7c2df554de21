// pelorus-wifi terminal --port PORT [--baud 115200|9600] [--capture FILE] [--self-test [--expect TEXT]]
#include <CLI/App.hpp>
#include <CLI/Validators.hpp>
#include <memory>
#include <string>

#include "cli/command.h"
#include "cli/terminal_session.h"

namespace {

CommandRunner declareTerminal(CLI::App& command) {
    auto options = std::make_shared<TerminalOptions>();
    command.description(
        "The diagnostic terminal, as F1 opens it in the window: opens the port, sends\n"
        "\"WRUN\" (the module restarts into its firmware), then twice the test request\n"
        "\"TST\\r\\n\", one second apart. What the device sends goes to standard output\n"
        "as it arrives; standard input goes to the device, each line end as CR LF.");
    command
        .add_option("-p,--port", options->port,
                    "the device's serial port: a name as the port list shows it\n"
                    "(ttyACM0, meaning /dev/ttyACM0) or a path (/dev/pts/3)")
        ->type_name("PORT")
        ->required();
    command.add_option("-b,--baud", options->baud, "115200 (the window's rate until an update ran) or 9600")
        ->type_name("RATE")
        ->check(CLI::IsMember({115200, 9600}));
    command.add_option("-c,--capture", options->capture, "also write every received byte, unchanged, to FILE")
        ->type_name("FILE");
    CLI::Option* self_test = command.add_flag(
        "--self-test", options->self_test,
        "read no input: listen one second after the greeting, then pass\n"
        "(exit 0) if the module answered \"TST OK\", else fail (exit 1)");
    command.add_option("--expect", options->expect, "the answer the self-test looks for instead of \"TST OK\"")
        ->type_name("TEXT")
        ->needs(self_test);
    command.footer(
        "On a terminal keys go to the device as typed; Ctrl-] or Ctrl-C ends the\n"
        "session. From a pipe, the session ends a second after both the input and\n"
        "the greeting are done. A capture file is emptied first; one that cannot be\n"
        "written is reported and the terminal goes on without it.\n"
        "Exit status 1: the port could not be opened or the self-test failed.");
    return [options](const CommandContext&) {
        if (options->port.empty()) throw UsageError("no port given (--port PORT)");
        if (options->expect.empty()) throw UsageError("--expect needs a text");
        return run_terminal_session(*options);
    };
}

}  // namespace

const CliCommand kTerminalCommand = {
    "terminal",
    "terminal --port PORT [OPTIONS]",
    "the diagnostic terminal on the port; a self-test for scripts",
    declareTerminal,
};
