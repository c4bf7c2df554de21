// pelorus-wifi flash --port PORT FILE.bin
#include <CLI/App.hpp>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/command.h"
#include "cli/terminal_front_end.h"
#include "loader/raw_update.h"

namespace {

constexpr const char* kFileNotFound = "Файл не найден";

struct FlashOptions {
    std::string port;
    std::string file;
};

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

int runFlash(const FlashOptions& options, const CommandContext& context) {
    if (options.port.empty()) throw UsageError("no port given (--port PORT)");
    if (options.file.empty()) throw UsageError("no image file given");
    // The window's check is "a file exists": a folder named fw.bin is not one.
    std::error_code error;
    if (!std::filesystem::is_regular_file(options.file, error)) {
        std::fprintf(stderr, "%s\n", kFileNotFound);
        return kExitFailure;
    }
    // The same case-sensitive test as the flash button's.
    if (!endsWith(options.file, ".bin")) {
        if (endsWith(options.file, ".rom"))
            throw UsageError("packaged images (.rom) are not written by this command");
        throw UsageError("the image file must end in \".bin\"");
    }

    TerminalFrontEnd front_end(context.progress_bar);
    RawUpdateResult result = run_raw_update(options.port, options.file, front_end);
    return result == RawUpdateResult::Success ? kExitSuccess : kExitFailure;
}

CommandRunner declareFlash(CLI::App& command) {
    auto options = std::make_shared<FlashOptions>();
    command.description(
        "Writes the raw flash image FILE.bin into the Wi-Fi module twice, at\n"
        "0x001000 and 0x101000, through the module's ROM loader at 9600 baud,\n"
        "then restarts the module into its firmware.");
    command.add_option("FILE.bin", options->file, "the raw flash image")->type_name("");
    command
        .add_option("-p,--port", options->port,
                    "the device's serial port: a name as the port list shows it\n"
                    "(ttyACM0, meaning /dev/ttyACM0) or a path (/dev/pts/3)")
        ->type_name("PORT");
    command.footer(
        "The image must end in \".bin\" and hold 1 to 1048576 bytes. The outcome\n"
        "(\"Прошивка завершена успешно\", \"Ошибка при прошивке 0\" or \"Ошибка при\n"
        "прошивке 1\") and, on a terminal, a progress bar go to standard error;\n"
        "nothing goes to standard output. On a terminal the bar is left out when\n"
        "the log is written to the screen too (--log -).");
    return [options](const CommandContext& context) { return runFlash(*options, context); };
}

}  // namespace

const CliCommand kFlashCommand = {
    "flash",
    "flash --port PORT FILE.bin",
    "write a raw firmware image into the module",
    declareFlash,
};
