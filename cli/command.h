// Commands of the pelorus-wifi command line.
//
// One contract for every command, kept by main.cpp:
// - data, the answer a script reads (a port list, settings lines), goes to
//   standard output and nothing else does;
// - what the user is told (the windows' messages, a progress bar on a
//   terminal) goes to standard error;
// - the diagnostic log of the serial link and the loader goes where the
//   command's --log FILE option says ("-" is standard error); without --log
//   no log is kept. Its bytes are exactly those of the log (CR LF lines).
// - exit status 0 success, 1 the operation failed (an update stopped as
//   asked too: it did not do what was asked; its message and the record
//   say "stopped"), 2 wrong usage. A broken
//   pipe never ends a command: SIGPIPE is ignored and such writes fail quietly.
//
// Adding a command: write cli/<name>_command.cpp (the build takes every
// cli/*_command.cpp) defining `const CliCommand k<Name>Command`, and add the
// line PELORUS_CLI_COMMAND(<Name>) to cli/command_list.h. Its `declare` adds
// the command's options and positionals to the CLI11 parser, binding them to
// storage that the returned runner owns; main adds --help and --log, parses,
// opens the log and calls the runner.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace CLI {
class App;
}
class StopRequest;

enum { kExitSuccess = 0, kExitFailure = 1, kExitUsage = 2 };

// What main has set up for the run.
struct CommandContext {
    // Standard error is a terminal and the log is not written to a terminal:
    // a progress bar drawn on standard error cannot garble the log there.
    bool progress_bar = false;
    // A diagnostic log is being kept (--log was given).
    bool logging = false;
    // This process updates one device of a batch for the process that
    // started it: progress goes to standard error as lines it reads.
    bool report_progress = false;
    // What --log named, for a batch, whose devices keep a log each (main
    // then opens none of its own).
    std::string log_target;
    // The request an update of this run honours at its safe points
    // (loader/stop_request.h), installed for the whole run: a batch's
    // device process makes it when its parent's "stop" line comes, a
    // one-device update on Ctrl-C.
    StopRequest* stop = nullptr;
};

using CommandRunner = std::function<int(const CommandContext&)>;

struct CliCommand {
    const char* name;     // "flash"
    const char* usage;    // "flash --port PORT FILE.bin", after "pelorus-wifi "
    const char* summary;  // one line for the overview
    CommandRunner (*declare)(CLI::App& command);
};

// Thrown by a runner for a command line that parsed but makes no sense
// (an empty port name, an image of the wrong kind): exit status 2, reported
// like a parse error, before the device is touched.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

#define PELORUS_CLI_COMMAND(Name) extern const CliCommand k##Name##Command;
#include "cli/command_list.h"
#undef PELORUS_CLI_COMMAND
