// The device's main controller and the radio module behind it, as one byte
// stream consumer: every byte that comes from the tool goes through feed(),
// in order. The controller watches the stream for its commands ("WPRG",
// "WRUN", "PROG" + 0xC0) and routes the rest by mode: to the module's
// firmware (which answers "TST\r\n"), to the ROM loader (SLIP frames), or to
// its own package loader. Output goes to the Outbox, the record to the
// Journal. Not thread-safe: the Device calls it under its lock.
//
// Where commands are recognised:
//   firmware, hung  - anywhere in the stream;
//   ROM loader, a program reading the line (SLIP frames too)
//                   - between frames (outside a frame's END bytes);
//   package loader  - as the first four bytes of a frame, since its frames
//                     have no leading END ("PROG" + 0xC0 restarts it).
#pragma once

#include "sim/journal.h"
#include "sim/package_loader.h"
#include "sim/records.h"
#include "sim/rom_loader.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class Controller {
public:
    Controller(const Options& options, Journal& journal, Outbox& outbox);

    void feed(uint8_t byte);
    Mode mode() const { return mode_; }
    NorFlash& flash() { return loader_.flash(); }
    const NorFlash& flash() const { return loader_.flash(); }
    Ram& ram() { return loader_.ram(); }
    // How long the module is busy after the bytes fed since the last call
    // (it erases flash); it takes no byte meanwhile.
    std::chrono::milliseconds takeBusyTime() { return loader_.takeBusyTime(); }
    uint64_t programBytesTaken() const { return loader_.programBytesTaken(); }

    // What the module prints at another baud rate while it restarts into its
    // ROM loader: garbage on this line.
    static const std::vector<uint8_t>& bootNoise();

    // The bytes that a settings text puts at the start of the settings
    // sector: the text and a zero byte, at most the sector's 1024 bytes.
    static std::vector<uint8_t> settingsSector(const std::string& text);

private:
    void feedCommands(uint8_t byte);
    void feedLoader(uint8_t byte);
    void feedPackages(uint8_t byte);
    void feedProgram(uint8_t byte);
    void programEnded(const RunResult& run);
    bool tailCommand();  // acts on a command at the end of tail_
    void command(const std::string& name);
    void setMode(Mode mode, const std::string& why);

    Journal& journal_;
    Outbox& outbox_;
    RomLoader loader_;
    PackageLoader packages_;
    Mode mode_ = Mode::Firmware;

    std::string tail_;            // latest bytes outside frames, for command recognition
    bool in_frame_ = false;       // ROM loader: between a frame's END bytes
    std::vector<uint8_t> frame_;  // the frame being received (escaped)
    size_t program_frame_bytes_ = 0;  // a program's frame: its bytes so far
};

}  // namespace sim
