// The packaged upload's serial side over the native port of link/ (the
// command line's): the port opened by name, the exchange as the window's
// COMSendWait does it (purge, write, then wait for the expected text in what
// arrives), pauses by sleeping. Module state of link/: one port.
#pragma once

#include "update/packaged_upload.h"

#include <string>

class NativePackagedLink : public PackagedLink {
public:
    explicit NativePackagedLink(std::string port) : port_(std::move(port)) {}
    // Closes the port if it is still open.
    ~NativePackagedLink() override;

    bool isOpen() override;
    void close() override;
    void setBaudrate(int rate) override;
    bool open() override;
    void purgeReadWrite() override;
    bool sendWait(const uint8_t* data, size_t count, const std::string& expected, int timeout_ms) override;
    void pause(int ms) override;
    std::string portName() override { return port_; }
    std::string openFailure() override;
    std::string deviceLostText() override;

private:
    std::string port_;
    int baudrate_ = 115200;
};
