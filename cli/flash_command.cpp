// pelorus-wifi flash --port PORT FILE.bin
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cli/command.h"
#include "cli/terminal_front_end.h"
#include "loader/raw_update.h"

namespace {

constexpr const char* kFileNotFound = "Файл не найден";

const char kHelp[] =
    "Usage: pelorus-wifi flash --port PORT FILE.bin\n"
    "\n"
    "Writes the raw flash image FILE.bin into the Wi-Fi module twice, at\n"
    "0x001000 and 0x101000, through the module's ROM loader at 9600 baud,\n"
    "then restarts the module into its firmware.\n"
    "\n"
    "  -p, --port PORT  the device's serial port: a name as the port list shows\n"
    "                   it (ttyACM0, meaning /dev/ttyACM0) or a path (/dev/pts/3)\n"
    "  -h, --help       this text\n"
    "\n"
    "The image must end in \".bin\" and hold 1 to 1048576 bytes. The loader's\n"
    "diagnostic log goes to standard output; the outcome (\"Прошивка завершена\n"
    "успешно\", \"Ошибка при прошивке 0\" or \"Ошибка при прошивке 1\") and, on a\n"
    "terminal, a progress bar go to standard error.\n"
    "Exit status: 0 success, 1 the update failed, 2 wrong usage.\n";

bool endsWith(const std::string& text, const char* suffix) {
    size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

int usage(const char* problem) {
    std::fprintf(stderr, "pelorus-wifi flash: %s\n\n%s", problem, kHelp);
    return kExitUsage;
}

int runFlash(int argc, char** argv) {
    std::string port;
    std::string file;
    bool have_port = false;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--port" || arg == "-p") {
            if (i + 1 >= argc) return usage("--port needs a value");
            port = argv[++i];
            have_port = true;
        } else if (arg.rfind("--port=", 0) == 0) {
            port = arg.substr(7);
            have_port = true;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return usage(("unknown option " + arg).c_str());
        } else if (file.empty()) {
            file = arg;
        } else {
            return usage("only one image file can be given");
        }
    }
    if (!have_port || port.empty()) return usage("no port given (--port PORT)");
    if (file.empty()) return usage("no image file given");

    struct stat info;
    if (::stat(file.c_str(), &info) != 0) {
        std::fprintf(stderr, "%s\n", kFileNotFound);
        return kExitFailure;
    }
    // The same case-sensitive test as the flash button's.
    if (!endsWith(file, ".bin")) {
        if (endsWith(file, ".rom"))
            return usage("packaged images (.rom) are not written by this command");
        return usage("the image file must end in \".bin\"");
    }

    TerminalFrontEnd front_end;
    RawUpdateResult result = run_raw_update(port, file, front_end);
    return result == RawUpdateResult::Success ? kExitSuccess : kExitFailure;
}

}  // namespace

const CliCommand kFlashCommand = {
    "flash",
    "flash --port PORT FILE.bin   write a raw firmware image into the module",
    kHelp,
    runFlash,
};
