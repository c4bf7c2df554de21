// pelorus-wifi flash --port PORT FILE.bin|FILE.rom
#include <CLI/App.hpp>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/command.h"
#include "cli/terminal_front_end.h"
#include "flow/native_packaged_link.h"
#include "flow/packaged_upload.h"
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
    // The same case-sensitive tests as the flash button's.
    TerminalFrontEnd front_end(context.progress_bar);
    if (endsWith(options.file, ".bin")) {
        RawUpdateResult result = run_raw_update(options.port, options.file, front_end);
        return result == RawUpdateResult::Success ? kExitSuccess : kExitFailure;
    }
    if (endsWith(options.file, ".rom")) {
        NativePackagedLink link(options.port);
        const int code = UploadPackagedImage(link, front_end, options.file);
        front_end.showMessage(PackagedOutcomeText(code));
        return code == kPackagedSent ? kExitSuccess : kExitFailure;
    }
    throw UsageError("the image file must end in \".bin\" or \".rom\"");
}

CommandRunner declareFlash(CLI::App& command) {
    auto options = std::make_shared<FlashOptions>();
    command.description(
        "Writes the raw flash image FILE.bin into the Wi-Fi module twice, at\n"
        "0x001000 and 0x101000, through the module's ROM loader at 9600 baud,\n"
        "then restarts the module into its firmware.\n"
        "Sends the packaged image FILE.rom to the device's own loader: \"PROG\",\n"
        "then the block region at the end of the file (its length is the file's\n"
        "last four bytes, little-endian) in 262-byte blocks, each acknowledged\n"
        "by \"ASK106\" within 2 seconds.");
    command.add_option("FILE", options->file, "the image: FILE.bin (raw) or FILE.rom (packaged)")->type_name("");
    command
        .add_option("-p,--port", options->port,
                    "the device's serial port: a name as the port list shows it\n"
                    "(ttyACM0, meaning /dev/ttyACM0) or a path (/dev/pts/3)")
        ->type_name("PORT");
    command.footer(
        "The name must end in \".bin\" or \".rom\" (lower case). A raw image holds\n"
        "1 to 1048576 bytes; its outcome is \"Прошивка завершена успешно\", \"Ошибка\n"
        "при прошивке 0\" or \"Ошибка при прошивке 1\". A packaged image ends with\n"
        "\"Прошивка завершена успешно \" or \"Ошибка прошивки...\" and ERROR=CODE:\n"
        "1 the port cannot be opened, 2 the file cannot be read, 3 its length field\n"
        "leaves no whole block or points before the file's start (nothing is sent),\n"
        "10 no answer to \"PROG\", 13 a block not acknowledged.\n"
        "Messages and, on a terminal, a progress bar go to standard error; nothing\n"
        "goes to standard output. On a terminal the bar is left out when the log\n"
        "is written to the screen too (--log -).");
    return [options](const CommandContext& context) { return runFlash(*options, context); };
}

}  // namespace

const CliCommand kFlashCommand = {
    "flash",
    "flash --port PORT FILE.bin|FILE.rom",
    "write a raw (.bin) or packaged (.rom) firmware image",
    declareFlash,
};
