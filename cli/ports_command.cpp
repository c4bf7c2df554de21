// pelorus-wifi ports [--all]
#include <CLI/App.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/command.h"
#include "ports/port_list.h"
#include "ports/system_ports.h"

namespace {

// Lists serial ports, either the entries BuildPortList accepts or, with --all, each port found and
// why it is or is not offered. runPorts reads the ports once and passes the same vector to
// BuildPortList and printAll, which pairs entries with ports by position and so depends on both
// having the same order. Results go to standard output, notes and the plain list's error to
// standard error.
struct PortsOptions {
    bool all = false;
    std::string sysfs_root = "/sys";
};

// Pads both ids to four lower-case hex digits, so 0x2184 and 0x11 give "USB 2184:0011". The ids
// mean something only when the record has them, which printAll checks first.
std::string usbIdentity(const PortRecord& port) {
    char text[64];
    std::snprintf(text, sizeof text, "USB %04x:%04x", port.vendorId, port.productId);
    std::string identity = text;
    if (!port.serialNumber.empty()) identity += " серийный номер \"" + port.serialNumber + "\"";
    return identity;
}

// Every port, the listed ones with their entry text and the others with
// the reason they are not offered.
void printAll(const std::vector<PortRecord>& ports, const PortListResult& list) {
    // Both the count of entries printed and the index of the next one; ports that are not Pelorus
    // devices must not advance it.
    size_t listed = 0;
    bool ended = false;  // the list stopped at a serial number that is no integer
    for (const PortRecord& port : ports) {
        if (!port.hasVendorId || !port.hasProductId) {
            std::printf("%s: не порт USB\n", port.portName.c_str());
        } else if (!IsPelorusPort(port)) {
            std::printf("%s: %s: не устройство Pelorus\n", port.portName.c_str(), usbIdentity(port).c_str());
        } else if (ended) {
            std::printf("%s: %s: не в списке, список закончился на ошибке выше\n", port.portName.c_str(),
                        usbIdentity(port).c_str());
        } else if (listed < list.items.size()) {
            // For Pelorus ports A, B and C where B's serial number is not an integer, the list
            // holds one entry: A prints it, B finds listed equal to the size and gets the error,
            // and C is told that the list has ended.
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
        if (ports.empty()) std::fprintf(stderr, "Последовательные порты не найдены.\n");
        // Success even when the list failed, because the error was already printed beside its
        // port; without --all the same failure gives kExitFailure.
        return kExitSuccess;
    }
    for (const std::string& item : list.items) std::printf("%s\n", item.c_str());
    if (list.failed) {
        // As in the window: the entries before the device stay, the error ends the list.
        std::fprintf(stderr, "%s\n", list.error.c_str());
        return kExitFailure;
    }
    // An empty list without an error is still a success, so a script sees empty output and code 0,
    // and the hint stays out of its input.
    if (list.items.empty())
        std::fprintf(stderr, "%s (USB 2184:0011). Все последовательные порты: \"pelorus-wifi ports --all\".\n",
                     kNoPelorusDevice);
    return kExitSuccess;
}

CommandRunner declarePorts(CLI::App& command) {
    auto options = std::make_shared<PortsOptions>();
    command.description(
        "Выводит последовательные порты подключённых устройств Pelorus (USB\n"
        "vendor 0x2184, product 0x0011), по одному в строке, как их показывает\n"
        "список портов окна: \"ttyACM0 (SN: 1024)\", в Windows \"COM7 (SN: 1024)\".\n"
        "Ничего не открывается и не отправляется.");
    command.add_flag("-a,--all", options->all,
                     "также вывести прочие последовательные порты с их данными USB\n"
                     "и причиной, по которой их нет в списке");
    // Where sysfs is; the tests point it at a tree of their own.
    if (kSystemPortsFromSysfs) command.add_option("--sysfs-root", options->sysfs_root)->group("");
    command.footer(
        "Список идёт в стандартный вывод; если он пуст, об этом говорит заметка\n"
        "в потоке ошибок. Устройство, чей серийный номер USB не целое число,\n"
        "завершает список ошибкой, как в окне (код завершения 1).");
    // Capturing the pointer by value keeps the options alive from parsing until the run.
    return [options](const CommandContext&) { return runPorts(*options); };
}

}  // namespace

const CliCommand kPortsCommand = {
    "ports",
    "ports [--all]",
    "вывести последовательные порты подключённых устройств",
    declarePorts,
};
