// The packaged upload's serial side in the main window: the serial component
// COM and the send-and-wait exchange COMSendWait of Form2, with pauses that
// keep the window alive. Used on the user-interface thread only.
#pragma once

#include "flow/packaged_upload.h"

class TForm2;

class ComPackagedLink : public PackagedLink {
public:
    explicit ComPackagedLink(TForm2& form) : form_(form) {}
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
    TForm2& form_;
    std::string open_failure_;
};

// Waits `ms` milliseconds running the event loop.
void PauseWithEvents(int ms);
