#include <fcntl.h>
#include <io.h>
#include <windows.h>
// shellapi.h after windows.h, whose types it uses.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

#include "cli/process_setup.h"
#include "link/utf8_path.h"

namespace {

UINT console_code_page = 0;

// The console is the user's: it gets its code page back at the end, after
// what is still buffered has been shown in UTF-8.
void restoreCodePage() {
    std::fflush(nullptr);
    ::SetConsoleOutputCP(console_code_page);
}

}  // namespace

void prepare_process() {
    // Windows raises no signal for a closed pipe: the failed write is all.
    // Text mode would turn each "\n" into "\r\n", the log's "\r\n" into
    // "\r\r\n", and the data on standard output would differ from Linux's.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // The messages are UTF-8; the console shows them as such only when told.
    console_code_page = ::GetConsoleOutputCP();  // 0 without a console
    if (console_code_page != 0 && console_code_page != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8))
        std::atexit(restoreCodePage);
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide) return {argv, argv + argc};
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(utf8_from_wide(wide[i]));
    ::LocalFree(wide);
    return arguments;
}
