// Serial-port devices as Windows keeps them, put into a Wine prefix's
// registry for as long as the object lives: the enumeration key named by the
// instance ID, with the Ports class, the hardware IDs and, in its device
// key, the port name. Wine's device installation services enumerate what
// is there (the COM ports linked into dosdevices/ are no devices to them).
// Tests that register devices in one prefix must not run at the same time:
// each would see the other's devices.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cli_run.h"

class WineRegisteredPorts {
public:
    struct Device {
        std::string instanceId;  // USB\VID_2184&PID_0011\1024
        std::vector<std::string> hardwareIds;
        std::string portName;  // "" for none
    };

    // `reg`: Wine's reg program in the prefix ({wine, "reg"} and the
    // prefix's environment).
    WineRegisteredPorts(const std::vector<Device>& devices, CliSetup reg) : reg_(std::move(reg)) {
        std::string add;
        for (const Device& device : devices) {
            const std::string key = enumKey(device.instanceId);
            add += "[" + key + "]\n\"ClassGUID\"=\"{4D36E978-E325-11CE-BFC1-08002BE10318}\"\n\"HardwareID\"=" +
                   multiText(device.hardwareIds) + "\n";
            if (!device.portName.empty())
                add += "[" + key + "\\Device Parameters]\n\"PortName\"=\"" + device.portName + "\"\n";
            // The device's key with every instance in it goes at the end.
            remove_ += "[-" + key.substr(0, key.rfind('\\')) + "]\n";
        }
        import(add);
    }
    ~WineRegisteredPorts() { import(remove_); }
    WineRegisteredPorts(const WineRegisteredPorts&) = delete;
    WineRegisteredPorts& operator=(const WineRegisteredPorts&) = delete;

    // A Pelorus on `port` with serial number `serial`, as its USB driver
    // installs it.
    static Device pelorus(const std::string& serial, const std::string& port) {
        return {"USB\\VID_2184&PID_0011\\" + serial, {"USB\\VID_2184&PID_0011&REV_0100"}, port};
    }

private:
    static std::string enumKey(const std::string& instanceId) {
        return "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Enum\\" + instanceId;
    }
    // A list of texts (REG_MULTI_SZ) as bytes, each text ended by a zero
    // and the list by another.
    static std::string multiText(const std::vector<std::string>& texts) {
        std::string hex = "hex(7):";
        char byte[8];
        for (const std::string& text : texts)
            for (char c : text + '\0') {
                std::snprintf(byte, sizeof byte, "%02x,", static_cast<unsigned char>(c));
                hex += byte;
            }
        return hex + "00";
    }
    void import(const std::string& entries) const {
        char path[] = "/tmp/pelorus-ports-XXXXXX";
        const int fd = ::mkstemp(path);
        ASSERT_GE(fd, 0);
        // The ANSI format: its texts and lists of texts are bytes.
        const std::string text = "REGEDIT4\n\n" + entries;
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
        // Drive Z: is the root of the file system.
        CliRun run = runCli({"import", "Z:" + std::string(path)}, reg_);
        ::unlink(path);
        ASSERT_EQ(run.status, 0) << run.err;
    }

    CliSetup reg_;
    std::string remove_;
};
