// Which arriving devices a watch updates: each device once, until it is
// pulled out and plugged in again. A device is known by its USB serial
// number; one whose serial number is missing or not a number (the port
// list's rule, int32_text.h) by its port. Plain bookkeeping over the
// arrival source's reports (device_arrivals.h), for the command line's
// watch and the several-devices window alike.
#pragma once

#include <map>
#include <optional>
#include <string>

// What the rule says of a device that appeared.
struct ReplugVerdict {
    enum class Kind {
        Start,     // update it now
        Known,     // the same device reported again where it is: nothing new
        AfterRun,  // pulled out and back while its update ran: again when that ends
        Updating,  // the same serial number is being updated on another port
        Updated,   // updated (or failed) in this run, not pulled out since
    };
    Kind kind = Kind::Start;
    std::string port;  // Updating, Updated: where it was (is being) updated

    bool start() const { return kind == Kind::Start; }
    // Left out, and the user is to be told why (skipped_text).
    bool skipped() const { return kind == Kind::Updating || kind == Kind::Updated; }
};

// Why a device was left out, one sentence for its line or row.
std::string skipped_text(const ReplugVerdict& verdict);

class ReplugRule {
public:
    // A device appeared on `port` while the watch takes devices.
    ReplugVerdict appeared(const std::string& port, const std::string& serial);
    // A device is there while the watch takes none (the several-devices
    // window with its box off): known to be there, not taken.
    void present(const std::string& port, const std::string& serial);
    // An update of the device on `port` started otherwise ("Начать",
    // "Повторить"): it counts as updated in this run.
    void started(const std::string& port, const std::string& serial);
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
        std::string updated_on;  // the port of its last update in this run
        bool handled = false;    // updated (or failed) and not replugged since
        bool running = false;
        bool unplugged = false;  // while it ran
    };
    static std::string identity(const std::string& port, const std::string& serial);
    Device& arrived(const std::string& port, const std::string& serial, bool& again);
    static void start(Device& device);
    static void leave(Device& device);
    std::map<std::string, Device> devices_;
};
