// The log of each device of a batch: the log the user named, with the
// device's port in its name, so that the devices' logs lie side by side.
#pragma once

#include <map>
#include <string>
#include <utility>

// The log of one device: FILE with the port's name added before its
// extension ("flash.log", "ttyACM0" -> "flash-ttyACM0.log"; "/dev/pts/3"
// -> "flash-pts-3.log"; "COM7" -> "flash-COM7.log").
std::string device_log_name(const std::string& log, const std::string& port);

// The logs of the updates of one run, where a port may be updated again (a
// device replugged in a watch): the first as device_log_name gives it, each
// later one its own ("flash-ttyACM0-2.log"), so none overwrites another.
class DeviceLogNames {
public:
    std::string next(const std::string& log, const std::string& port);

private:
    std::map<std::pair<std::string, std::string>, int> turns_;  // (log, port): updates so far
};
