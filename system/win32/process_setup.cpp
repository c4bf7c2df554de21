#include <fcntl.h>
#include <io.h>
#include <windows.h>
// shellapi.h after windows.h, whose types it uses.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

#include "cli/process_setup.h"
#include "link/wide_text.h"

namespace {

UINT console_code_page = 0;

// The console's modes as the user had them: a batch turns on escape
// sequences for its display, the terminal raw keys.
struct SavedMode {
    DWORD which;
    DWORD mode = 0;
    bool saved = false;
} saved_modes[] = {{STD_INPUT_HANDLE}, {STD_OUTPUT_HANDLE}, {STD_ERROR_HANDLE}};

// The console is the user's: it gets its modes and its code page back at
// the end, however the program ends, after what is still buffered has been
// shown in UTF-8.
void restoreConsole() {
    std::fflush(nullptr);
    for (const SavedMode& saved : saved_modes)
        if (saved.saved) ::SetConsoleMode(::GetStdHandle(saved.which), saved.mode);
    if (console_code_page != 0) ::SetConsoleOutputCP(console_code_page);
}

// Ctrl-C, Ctrl-Break, the console closed: put it back and let the next
// handler (the system's: the process ends) act.
BOOL WINAPI restoreOnStop(DWORD) {
    restoreConsole();
    return FALSE;
}

// A crash ends the process without atexit.
LONG WINAPI restoreOnCrash(EXCEPTION_POINTERS*) {
    restoreConsole();
    return EXCEPTION_CONTINUE_SEARCH;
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
    if (console_code_page == CP_UTF8 || !::SetConsoleOutputCP(CP_UTF8)) console_code_page = 0;
    bool console = console_code_page != 0;
    for (SavedMode& saved : saved_modes) {
        saved.saved = ::GetConsoleMode(::GetStdHandle(saved.which), &saved.mode) != 0;
        console = console || saved.saved;
    }
    if (!console) return;
    std::atexit(restoreConsole);
    ::SetConsoleCtrlHandler(restoreOnStop, TRUE);
    ::SetUnhandledExceptionFilter(restoreOnCrash);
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
