// pelorus-wifi: the command-line front end of the Wi-Fi module update.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "cli/command.h"

namespace {

const CliCommand* const kCommands[] = {&kFlashCommand};

void printOverview(std::FILE* out) {
    std::fprintf(out,
                 "Usage: pelorus-wifi COMMAND [OPTIONS]\n"
                 "\n"
                 "Updates the Wi-Fi module of a Pelorus device over its serial port.\n"
                 "The diagnostic log goes to standard output; messages and progress to\n"
                 "standard error. Exit status: 0 success, 1 failure, 2 wrong usage.\n"
                 "\n"
                 "Commands:\n");
    for (const CliCommand* command : kCommands) std::fprintf(out, "  %s\n", command->synopsis);
    std::fprintf(out, "\nRun \"pelorus-wifi COMMAND --help\" for the details of a command.\n");
}

bool isHelp(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        printOverview(stderr);
        return kExitUsage;
    }
    if (isHelp(argv[1]) || std::strcmp(argv[1], "help") == 0) {
        printOverview(stdout);
        return kExitSuccess;
    }
    for (const CliCommand* command : kCommands) {
        if (std::strcmp(argv[1], command->name) != 0) continue;
        for (int i = 2; i < argc; ++i) {
            if (isHelp(argv[i])) {
                std::fputs(command->help, stdout);
                return kExitSuccess;
            }
        }
        return command->run(argc - 2, argv + 2);
    }
    std::fprintf(stderr, "pelorus-wifi: unknown command \"%s\"\n\n", argv[1]);
    printOverview(stderr);
    return kExitUsage;
}
