// Which arriving devices a watch updates: each device once, until it is
// pulled out and plugged in again. A device is known by its USB serial
// number; one whose serial number is missing or not a number (the port
// list's rule, int32_text.h) by its port. Plain bookkeeping over the
// arrival source's reports (device_arrivals.h), for the command line's
// watch.
#pragma once

#include <map>
#include <optional>
#include <string>

class ReplugRule {
public:
    // A device appeared on `port`: true when its update is to start now
    // (not updated or failed in this run, or plugged in again since).
    bool appeared(const std::string& port, const std::string& serial);
    // The device on `port` went away.
    void gone(const std::string& port);
    // The update of the device that appeared on `port` with `serial` ended:
    // the port to start it again on at once, when it was pulled out while it
    // ran and is back already (on that port or another).
    std::optional<std::string> ended(const std::string& port, const std::string& serial);

    // The serial number shown and recorded for it: the number as the port
    // list writes it ("01024" -> "1024"), "" when it is no number.
    static std::string shown_serial(const std::string& serial);

private:
    struct Device {
        bool present = false;
        std::string port;
        bool handled = false;   // updated (or failed) and not replugged since
        bool running = false;
        bool unplugged = false;  // while it ran
    };
    static std::string identity(const std::string& port, const std::string& serial);
    bool start(Device& device);
    static void leave(Device& device);
    std::map<std::string, Device> devices_;
};
