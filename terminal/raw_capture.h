// The raw capture of a terminal: every received byte, unchanged and in order,
// appended to one file (binary). Each write is flushed at once, so the file
// is current whenever someone looks at it and a full disk shows at the write
// that hits it.
//
// Start() opens the file: the first successful start of a RawCapture on a
// file empties it (or creates it), every later start on it appends, so a capture that was
// stopped, or failed, and is started again never loses what it had. A failed
// open or write stops the capture and leaves the reason in Error(); the
// owner reports it once and goes on without the capture.
//
// Not thread-safe; one owner (the terminal widget, the terminal command).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

class RawCapture {
public:
    RawCapture() = default;
    ~RawCapture();
    RawCapture(const RawCapture&) = delete;
    RawCapture& operator=(const RawCapture&) = delete;

    // Opens `path` for capturing; false (with Error()) when it cannot be
    // opened. Does nothing and returns true while already capturing.
    bool Start(const std::string& path);
    void Stop();
    bool Active() const { return file_ != nullptr; }

    // Appends the bytes; false (with Error(), the capture stopped) when they
    // could not all be written. Does nothing and returns true while stopped.
    bool Write(const void* data, std::size_t size);

    // Why the last Start or Write failed, in the system's words.
    const std::string& Error() const { return error_; }

private:
    void fail(int error);

    std::FILE* file_ = nullptr;
    std::string started_path_;  // the file this capture has emptied, once
    std::string error_;
};
