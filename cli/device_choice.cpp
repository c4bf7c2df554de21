/*
 * Turns the command line's --port, --all and --watch into devices with serial numbers, and refuses
 * contradictory choices by throwing UsageError. The option functions bind CLI11 to the fields of
 * one DeviceChoice, so parsing fills it; check_device_choice then judges it, and choose_devices
 * reads the port list. Ports are matched by system_port_key on both sides of a comparison, so a
 * link and the terminal it points to count as one device. Nothing is kept between calls: the port
 * list is read afresh each time it is needed.
 */
#include "cli/device_choice.h"

#include <CLI/App.hpp>
#include <cstdio>
#include <map>

#include "cli/device_process.h"
#include "cli/image_argument.h"
#include "link/serial_device.h"
#include "ports/port_list.h"
#include "ports/system_ports.h"

namespace {

void writeErrors(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// The serial numbers the port list gives, by the system's name of the port
// (opened in `device_folder` when one is given, as --watch opens a test
// tree's ports).
std::map<std::string, std::string> listedSerials(const std::string& sysfs_root, const std::string& device_folder = "") {
    // Two items with the same key leave one entry, the later one's serial.
    std::map<std::string, std::string> serials;
    for (const std::string& item : BuildPortList(system_ports(sysfs_root)).items) {
        const BatchDevice device = device_from_port_list_item(item);
        // With the folder "/tmp/dev", "/dev/ttyACM0" becomes "/tmp/dev/ttyACM0". A name without a
        // slash is kept whole: rfind gives npos, and npos + 1 wraps to 0.
        const std::string opened =
            device_folder.empty() ? device.port : device_folder + "/" + device.port.substr(device.port.rfind('/') + 1);
        serials[system_port_key(opened)] = device.serial;
    }
    return serials;
}

}  // namespace

// `list_failed` is set to true on a failed list and otherwise left alone, so the caller must start
// it at false.
std::vector<BatchDevice> choose_devices(const DeviceChoice& choice, bool& list_failed) {
    std::vector<BatchDevice> devices;
    if (choice.all) {
        const PortListResult list = BuildPortList(system_ports(choice.sysfs_root));
        for (const std::string& item : list.items) devices.push_back(device_from_port_list_item(item));
        if (list.failed) {
            // As `ports` does: the devices before the error are taken, the error is told.
            writeErrors(list.error + "\n");
            list_failed = true;
        }
        return devices;
    }
    const std::map<std::string, std::string> serials = listedSerials(choice.sysfs_root);
    for (const std::string& port : choice.ports) {
        const auto found = serials.find(system_port_key(port));
        // The port stays as it was typed, not as its key, so messages and the summary show the
        // user's own name. A port the list does not know is still taken, with an empty serial.
        devices.push_back({port, found == serials.end() ? "" : found->second});
    }
    return devices;
}


// An error in the port list is not told here: the result is "" both for a port not listed and for
// one listed without a serial.
std::string listed_serial(const std::string& sysfs_root, const std::string& port, const std::string& device_folder) {
    const std::map<std::string, std::string> serials = listedSerials(sysfs_root, device_folder);
    const auto found = serials.find(system_port_key(port));
    return found == serials.end() ? "" : found->second;
}

// Reads the choice and changes nothing, so runFlashBatch can call it before its file checks and
// run_device_batch can call it again. The first rule broken is the one told.
void check_device_choice(const DeviceChoice& choice, const CommandContext& context) {
    if (choice.watch && (choice.all || !choice.ports.empty()))
        throw UsageError("--watch не указывается вместе с --port или --all: --watch сам берёт каждое устройство, "
                         "которое подключают");
    if (choice.all && !choice.ports.empty())
        throw UsageError("--all и --port вместе не указываются: --all берёт все устройства из списка портов");
    // Before the search for repeats, so that two empty --port values are told as a missing port
    // and not as a port given twice.
    for (const std::string& port : choice.ports)
        if (port.empty()) throw UsageError("не указан порт (--port ПОРТ)");
    // Catches a name repeated as such, where one name is enough for the message. The loop after it
    // resolves each pair and names both.
    if (const auto repeated = repeated_port(choice.ports, kWindowsPortNames))
        throw UsageError("порт " + *repeated + " указан дважды: у каждого устройства свой порт");
    // The same device under two names: a udev link and its terminal.
    for (size_t i = 0; i < choice.ports.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (system_port_key(choice.ports[i]) == system_port_key(choice.ports[j]))
                throw UsageError("порт " + choice.ports[i] + " указан дважды (он же " + choice.ports[j] +
                                 "): у каждого устройства свой порт");
    // A flash of one port does not pass through here, so it may still log to "-".
    if (context.log_target == "-")
        throw UsageError("--log - ведёт журнал обмена одного устройства; для нескольких укажите файл: журнал каждого "
                         "устройства пишется в свой файл, к имени которого добавлен порт");
}

// CLI11 keeps references to the fields of `choice` and writes them when it parses, so `choice`
// must outlive the command's parsing. An option in the group "" is accepted but left out of the
// help.
void add_device_options(CLI::App& command, DeviceChoice& choice) {
    add_port_option(command, choice.ports);
    command.add_flag("--all", choice.all,
                     "все устройства Pelorus из списка \"pelorus-wifi ports\" сразу,\n"
                     "вместо --port. --port тоже можно указать несколько раз.\n"
                     "Устройства работают одновременно, каждое в своём процессе:\n"
                     "на терминале по строке на устройство (порт, серийный номер,\n"
                     "проценты, состояние), в конце таблица итогов; журнал обмена --log\n"
                     "ведётся для каждого устройства в своём файле (к имени\n"
                     "добавляется порт: flash.log -> flash-" +
                         std::string(serial_device::kExamplePort) + ".log). Код\n"
                     "выхода 0, только если все устройства справились");
    // Where sysfs is; the tests point it at a tree of their own (also on
    // Windows, where --watch then follows the tree).
    command.add_option("--sysfs-root", choice.sysfs_root)->group("");
}

// The same lifetime rule holds for `choice` here. The device folder also matters without --watch:
// flash hands it to listed_serial for a single port.
void add_watch_options(CLI::App& command, DeviceChoice& choice) {
    command.add_flag("--watch", choice.watch,
                     "ждать устройства Pelorus и обновлять каждое, как только его\n"
                     "подключат, несколько сразу (как --all), пока не нажат Ctrl-C.\n"
                     "Устройство (по серийному номеру, без номера — по порту),\n"
                     "обновлённое или не обновлённое в этом запуске, снова\n"
                     "обновляется только после того, как его отключат и подключат.\n"
                     "Первый Ctrl-C: новые устройства больше не берутся, начатые\n"
                     "обновления идут до конца; второй останавливает и их. Затем\n"
                     "таблица итогов");
    // The ports of a test's tree are opened in this folder, not in /dev.
    command.add_option("--device-folder", choice.device_folder)->group("");
    // What stands for udev's running daemon on a test's tree.
    command.add_option("--udev-control", choice.udev_control)->group("");
}
