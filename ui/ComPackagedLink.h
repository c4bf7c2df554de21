// The packaged upload's serial side in the main window: the serial component
// COM and the window's send-and-wait exchange (COMSendWait), with pauses that
// keep the window alive. Used on the user-interface thread only.
#pragma once

#include "update/packaged_upload.h"

#include <QByteArray>

#include <functional>

class TVaComm;

// Sends bytes through COM and waits for a reply containing `expected` for
// `timeout` ms: true when it did not come (TForm2::COMSendWait).
using ComSendWait = std::function<bool(const void* data, int count, QByteArray expected, int timeout)>;

class ComPackagedLink : public PackagedLink {
public:
    ComPackagedLink(TVaComm& com, ComSendWait send_wait) : com_(com), send_wait_(std::move(send_wait)) {}
    bool isOpen() override;
    void close() override;
    void setBaudrate(int rate) override;
    // Only this step's error is caught: it becomes a refusal to open.
    bool open() override;
    void purgeReadWrite() override;
    bool sendWait(const uint8_t* data, size_t count, const std::string& expected, int timeout_ms) override;
    void pause(int ms) override;
    std::string portName() override;
    std::string openFailure() override { return open_failure_; }
    std::string deviceLostText() override;

private:
    TVaComm& com_;
    ComSendWait send_wait_;
    std::string open_failure_;
};

// Waits `ms` milliseconds running the event loop.
void PauseWithEvents(int ms);
