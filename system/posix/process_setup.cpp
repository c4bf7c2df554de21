#include <csignal>

#include "cli/process_setup.h"

void prepare_process() {
    // `| head` or a closed log pipe: writes to it fail quietly (EPIPE) and the
    // work goes on instead of the process dying of SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
}

std::vector<std::string> utf8_arguments(int argc, char** argv) { return {argv, argv + argc}; }
