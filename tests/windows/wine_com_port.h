// A pseudo-terminal under a free COM name in a Wine prefix's dosdevices/,
// for as long as the object lives: a Windows program in that prefix opens
// it as \\.\COMn. Tests that run at the same time get different names: the
// link is made only where none exists yet.
#pragma once

#include <unistd.h>

#include <stdexcept>
#include <string>

class WineComPort {
public:
    WineComPort(const std::string& target, const std::string& prefix) {
        for (int n = 10; n < 256 && name_.empty(); ++n) {
            std::string link = prefix + "/dosdevices/com" + std::to_string(n);
            if (::symlink(target.c_str(), link.c_str()) == 0) {
                link_ = link;
                name_ = "COM" + std::to_string(n);
            }
        }
        if (name_.empty()) throw std::runtime_error("no free COM name in " + prefix);
    }
    ~WineComPort() { ::unlink(link_.c_str()); }
    WineComPort(const WineComPort&) = delete;
    WineComPort& operator=(const WineComPort&) = delete;

    const std::string& name() const { return name_; }
    // The same COM name for another terminal: a device swapped on its port.
    void retarget(const std::string& target) {
        ::unlink(link_.c_str());
        if (::symlink(target.c_str(), link_.c_str()) != 0) throw std::runtime_error("cannot link " + link_);
    }

private:
    std::string link_, name_;
};
