// pelorus-wifi settings --port PORT [--json]
#include <CLI/App.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/command.h"
#include "cli/device_batch_run.h"
#include "flow/settings_readout.h"

namespace {

struct SettingsOptions {
    DeviceChoice devices;
    bool json = false;
};

void write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

int runSettings(const SettingsOptions& options, const CommandContext& context) {
    if (options.devices.batch()) {
        BatchJob job{"settings", "чтение", {}};
        if (options.json) job.rest.push_back("--json");
        return run_device_batch(job, options.devices, context);
    }
    if (options.devices.ports.empty() || options.devices.ports.front().empty())
        throw UsageError("no port given (--port PORT)");

    const SettingsReadout readout = read_module_settings(options.devices.ports.front());
    if (readout.status != SettingsReadoutStatus::Read) {
        std::fprintf(stderr, "%s\n", settings_readout_message(readout.status));
        if (!readout.port_problem.empty()) std::fprintf(stderr, "%s\n", readout.port_problem.c_str());
        return kExitFailure;
    }
    if (options.json) {
        write(readout.text + "\n");
    } else {
        for (const SettingsRow& row : readout.rows) write(row.key + "=" + row.value + "\n");
    }
    return std::fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
}

CommandRunner declareSettings(CLI::App& command) {
    auto options = std::make_shared<SettingsOptions>();
    command.description(
        "Reads the settings that the Wi-Fi module keeps in its flash (a JSON\n"
        "object in the sector at 0x3F9000) through its ROM loader at 9600 baud\n"
        "and prints them on standard output, one key=value line each, in the\n"
        "order they are stored; duplicate names give one line each, numbers keep\n"
        "their text, true, false, null, objects and arrays give an empty value.");
    add_device_options(command, options->devices);
    command.add_flag("--json", options->json, "print the stored JSON text as it stands instead");
    command.footer(
        "The module is left in the reading program until its next restart (any\n"
        "following command restarts it). When no settings could be read, one\n"
        "message says why on standard error and the exit status is 1.");
    return [options](const CommandContext& context) { return runSettings(*options, context); };
}

}  // namespace

const CliCommand kSettingsCommand = {
    "settings",
    "settings --port PORT [--json]",
    "print the settings stored in the module",
    declareSettings,
};
