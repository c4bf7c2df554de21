#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "cli/process_setup.h"

void prepare_process() {
    // Windows raises no signal for a closed pipe: the failed write is all.
    // Text mode would turn each "\n" into "\r\n", the log's "\r\n" into
    // "\r\r\n", and the data on standard output would differ from Linux's.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // The messages are UTF-8; the console shows them as such only when told.
    ::SetConsoleOutputCP(CP_UTF8);
}
