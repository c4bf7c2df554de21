// Commands of the pelorus-wifi command line: one file per command, each
// exposing a CliCommand that main.cpp lists in its table. A command gets the
// arguments after its name and returns the process exit status: 0 success,
// 1 the operation failed, 2 the command line was wrong.
//
// Standard output belongs to the diagnostic log of the loader, byte for byte;
// everything meant for the user goes to standard error.
#pragma once

enum { kExitSuccess = 0, kExitFailure = 1, kExitUsage = 2 };

struct CliCommand {
    const char* name;
    const char* synopsis;  // one line for the overview
    const char* help;      // full text for "<command> --help"
    int (*run)(int argc, char** argv);
};

extern const CliCommand kFlashCommand;
