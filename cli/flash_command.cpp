// pelorus-wifi flash --port PORT [--verify | --fast] FILE.bin|FILE.rom
#include <CLI/App.hpp>
#include <memory>
#include <string>

#include "cli/command.h"
#include "cli/device_batch_run.h"
#include "cli/image_argument.h"
#include "cli/terminal_front_end.h"
#include "flow/fast_update.h"
#include "flow/native_packaged_link.h"
#include "flow/packaged_upload.h"
#include "loader/raw_update.h"

namespace {

struct FlashOptions {
    DeviceChoice devices;
    std::string file;
    bool verify = false;
    bool fast = false;
};

// Several devices: the same checks of the file first, once, then a process
// per device runs this command on its port.
int runFlashBatch(const FlashOptions& options, const CommandContext& context) {
    check_device_choice(options.devices, context);
    const std::string port = options.devices.all ? "--all" : options.devices.ports.front();
    if (options.fast || options.verify) {
        if (!raw_image_given(port, options.file, options.fast ? "--fast writes" : "--verify checks"))
            return kExitFailure;
    } else {
        if (!image_file_given(port, options.file)) return kExitFailure;
        if (!ends_with(options.file, ".bin") && !ends_with(options.file, ".rom"))
            throw UsageError("the image file must end in \".bin\" or \".rom\"");
    }
    BatchJob job{"flash", "запись", {}};
    if (options.fast) job.rest.push_back("--fast");
    if (options.verify) job.rest.push_back("--verify");
    job.rest.insert(job.rest.end(), {"--", options.file});
    return run_device_batch(job, options.devices, context);
}

int runFlash(const FlashOptions& options, const CommandContext& context) {
    if (options.devices.batch()) return runFlashBatch(options, context);
    const std::string port = options.devices.ports.empty() ? "" : options.devices.ports.front();
    TerminalFrontEnd front_end(context.progress_bar, context.report_progress);
    if (options.fast || options.verify) {
        if (!raw_image_given(port, options.file, options.fast ? "--fast writes" : "--verify checks"))
            return kExitFailure;
        // The fast update checks both copies on the module whatever is asked.
        RawUpdateResult result = options.fast ? run_fast_update(port, options.file, front_end)
                                              : run_raw_update(port, options.file, front_end, RawUpdateVerify::On);
        return result == RawUpdateResult::Success ? kExitSuccess : kExitFailure;
    }
    if (!image_file_given(port, options.file)) return kExitFailure;
    // The same case-sensitive tests as the flash button's.
    if (ends_with(options.file, ".bin"))
        return run_raw_update(port, options.file, front_end) == RawUpdateResult::Success ? kExitSuccess
                                                                                        : kExitFailure;
    if (ends_with(options.file, ".rom")) {
        NativePackagedLink link(port);
        const int code = UploadPackagedImage(link, front_end, options.file);
        front_end.showMessage(PackagedOutcomeText(code, link.deviceLostText()));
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
    add_device_options(command, options->devices);
    command.add_flag("--verify", options->verify,
                     "after both copies of a raw image, check them on the module:\n"
                     "a small program in its RAM hashes each copy (MD5) and sends\n"
                     "the digests back. Costs under a second; reading both copies\n"
                     "back over the line would take about 36 minutes per MiB of image");
    command.add_flag("--fast", options->fast,
                     "the fast update of a raw image: the module reports the MD5 of\n"
                     "every 4 KiB sector it holds, only the first copy's sectors that\n"
                     "differ go over the line, and the module writes the second copy\n"
                     "itself from the first, then both copies are checked on the\n"
                     "module. About half the time of the normal update for a new\n"
                     "image, seconds for one the module holds already. Relies on the\n"
                     "ESP8266 ROM's flash and MD5 routines; the normal update stays\n"
                     "the default");
    command.footer(
        "The name must end in \".bin\" or \".rom\" (lower case). A raw image holds\n"
        "1 to 1048576 bytes; its outcome is \"Прошивка завершена успешно\", \"Ошибка\n"
        "при прошивке 0\" or \"Ошибка при прошивке 1\" (with --verify or --fast also\n"
        "\"Проверка прошивки не прошла: копия N не совпадает\"). When a program in the\n"
        "module's RAM does not answer, the module is sent back to its firmware, the\n"
        "message says what was written and not checked, and the exit status is 1.\n"
        "A packaged image ends with\n"
        "\"Прошивка завершена успешно \" or \"Ошибка прошивки...\" and ERROR=CODE:\n"
        "1 the port cannot be opened, 2 the file cannot be read, 3 its length field\n"
        "leaves no whole block, points before the file's start or announces more\n"
        "than 4 MiB (nothing is sent), 10 no answer to \"PROG\", 13 a block not\n"
        "acknowledged.\n"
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
