// pelorus-wifi ports [--all]
#include <CLI/App.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/command.h"
#include "cli/system_ports.h"
#include "flow/port_list.h"

namespace {

struct PortsOptions {
    bool all = false;
    std::string sysfs_root = "/sys";
};

std::string usbIdentity(const PortRecord& port) {
    char text[64];
    std::snprintf(text, sizeof text, "USB %04x:%04x", port.vendorId, port.productId);
    std::string identity = text;
    if (!port.serialNumber.empty()) identity += " serial \"" + port.serialNumber + "\"";
    return identity;
}

// Every port, the listed ones with their entry text and the others with
// the reason they are not offered.
void printAll(const std::vector<PortRecord>& ports, const PortListResult& list) {
    size_t listed = 0;
    bool ended = false;  // the list stopped at a serial number that is no integer
    for (const PortRecord& port : ports) {
        if (!port.hasVendorId || !port.hasProductId) {
            std::printf("%s: not a USB port\n", port.portName.c_str());
        } else if (!IsPelorusPort(port)) {
            std::printf("%s: %s: not a Pelorus device\n", port.portName.c_str(), usbIdentity(port).c_str());
        } else if (ended) {
            std::printf("%s: %s: not listed, the list ended at the error above\n", port.portName.c_str(),
                        usbIdentity(port).c_str());
        } else if (listed < list.items.size()) {
            std::printf("%s\n", list.items[listed++].c_str());
        } else {
            std::printf("%s: %s: %s\n", port.portName.c_str(), usbIdentity(port).c_str(), list.error.c_str());
            ended = true;
        }
    }
}

int runPorts(const PortsOptions& options) {
    const std::vector<PortRecord> ports = system_ports(options.sysfs_root);
    const PortListResult list = BuildPortList(ports);
    if (options.all) {
        printAll(ports, list);
        if (ports.empty()) std::fprintf(stderr, "No serial ports found.\n");
        return kExitSuccess;
    }
    for (const std::string& item : list.items) std::printf("%s\n", item.c_str());
    if (list.failed) {
        // As in the window: the entries before the device stay, the error ends the list.
        std::fprintf(stderr, "%s\n", list.error.c_str());
        return kExitFailure;
    }
    if (list.items.empty())
        std::fprintf(stderr,
                     "No Pelorus device found (USB 2184:0011). \"pelorus-wifi ports --all\" lists every serial "
                     "port.\n");
    return kExitSuccess;
}

CommandRunner declarePorts(CLI::App& command) {
    auto options = std::make_shared<PortsOptions>();
    command.description(
        "Lists the serial ports of attached Pelorus devices (USB vendor 0x2184,\n"
        "product 0x0011), one a line, as the window's port box shows them:\n"
        "\"ttyACM0 (SN: 1024)\", on Windows \"COM7 (SN: 1024)\". Nothing is opened\n"
        "or sent.");
    command.add_flag("-a,--all", options->all,
                     "also list the other serial ports, with their USB identity\n"
                     "and why they are not offered");
#ifndef _WIN32
    // Where sysfs is; the tests point it at a tree of their own.
    command.add_option("--sysfs-root", options->sysfs_root)->group("");
#endif
    command.footer(
        "The list goes to standard output; when it is empty a note says so on\n"
        "standard error. A device whose USB serial number is no integer ends the\n"
        "list with an error, as in the window (exit status 1).");
    return [options](const CommandContext&) { return runPorts(*options); };
}

}  // namespace

const CliCommand kPortsCommand = {
    "ports",
    "ports [--all]",
    "list the serial ports of attached devices",
    declarePorts,
};
