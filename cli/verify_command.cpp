// pelorus-wifi verify --port PORT FILE.bin
#include <CLI/App.hpp>
#include <memory>
#include <string>

#include "cli/command.h"
#include "cli/device_batch_run.h"
#include "cli/image_argument.h"
#include "cli/terminal_front_end.h"
#include "loader/raw_update.h"

namespace {

struct VerifyOptions {
    DeviceChoice devices;
    std::string file;
};

int runVerify(const VerifyOptions& options, const CommandContext& context) {
    if (options.devices.batch()) {
        check_device_choice(options.devices, context);
        if (!raw_image_given(options.devices.all ? "--all" : options.devices.ports.front(), options.file, "verify checks"))
            return kExitFailure;
        return run_device_batch({"verify", "проверка", {"--", options.file}}, options.devices, context);
    }
    const std::string port = options.devices.ports.empty() ? "" : options.devices.ports.front();
    if (!raw_image_given(port, options.file, "verify checks")) return kExitFailure;
    TerminalFrontEnd front_end(false);
    return run_raw_verify(port, options.file, front_end) == RawVerifyResult::Verified ? kExitSuccess
                                                                                      : kExitFailure;
}

CommandRunner declareVerify(CLI::App& command) {
    auto options = std::make_shared<VerifyOptions>();
    command.description(
        "Checks, without writing anything, that both copies of the raw image\n"
        "FILE.bin (at 0x001000 and 0x101000) are in the Wi-Fi module's flash:\n"
        "a small program in the module's RAM hashes each copy with the ROM's\n"
        "MD5 and sends the digests back, which are compared with the file's.\n"
        "Takes a few seconds (reading the copies back at 9600 baud would take\n"
        "about 36 minutes per MiB of image); the module then runs its firmware.");
    command.add_option("FILE.bin", options->file, "the raw flash image that was written")->type_name("");
    add_device_options(command, options->devices);
    command.footer(
        "The outcome goes to standard error: \"Проверка прошивки прошла: обе копии\n"
        "совпадают с файлом\" (exit status 0), \"Проверка прошивки не прошла:\n"
        "копия N не совпадает\" and the like (exit status 1), or \"Прошивка не\n"
        "проверена: ...\" when the checking program in the module's RAM does not\n"
        "answer (exit status 1).");
    return [options](const CommandContext& context) { return runVerify(*options, context); };
}

}  // namespace

const CliCommand kVerifyCommand = {
    "verify",
    "verify --port PORT FILE.bin",
    "check both copies of a raw image in the module's flash",
    declareVerify,
};
