/*
 * Simulates the device's side of the serial line, one received byte at a time. feed() passes each
 * byte to the handler of the current mode. The handlers watch for the commands WPRG, WRUN and PROG
 * and hand complete frames to loader_ or packages_, while a running program gets its bytes singly.
 * tail_ holds recent bytes outside frames and frame_ the frame being collected; command() empties
 * both before it changes the mode, so nothing half read carries over.
 */
#include "sim/controller.h"

#include "sim/protocol.h"
#include "sim/slip_codec.h"

#include <algorithm>

namespace sim {

namespace {

// Longer than any frame the tool sends; a stream without END bytes is dropped
// in pieces of this size instead of growing without bound.
constexpr size_t kMaxFrame = 8192;

bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool equals(const std::vector<uint8_t>& bytes, std::string_view text) {
    return bytes.size() == text.size() && std::equal(bytes.begin(), bytes.end(), text.begin());
}

}  // namespace

const std::vector<uint8_t>& Controller::bootNoise() {
    static const std::vector<uint8_t> noise{0x00, 0x8E, 0x72, 0x6C, 0x9C, 0xE2, 0x0C, 0x8C, 0x73, 0x0E, 0x1C, 0xFE,
                                            0x84, 0xC0, 0x6C, 0x92, 0x9C, 0x8C, 0x0C, 0x63, 0xF0, 0x9E, 0x00, 0x0C};
    return noise;
}

namespace {

uint64_t programSteps(const Options& options) {
    return options.program_steps > 0 ? static_cast<uint64_t>(options.program_steps) : kDefaultStepLimit;
}

}  // namespace

Controller::Controller(const Options& options, Journal& journal, Outbox& outbox)
    : journal_(journal),
      outbox_(outbox),
      loader_(options.faults, sectorEraseMs(options), programSteps(options), journal, outbox),
      packages_(options.faults, journal, outbox) {
    // A negative fill_flash leaves the flash as the loader set it up. The settings are written
    // after the fill, which would otherwise overwrite them.
    if (options.fill_flash >= 0) {
        const std::vector<uint8_t> fill(kFlashSize, static_cast<uint8_t>(options.fill_flash));
        loader_.flash().overwrite(0, fill);
    }
    if (!options.settings_json.empty()) loader_.flash().overwrite(kSettingsSector, settingsSector(options.settings_json));
}

// The text with a zero byte after it, not padded: "{}" gives three bytes. A text of
// kSettingsSectorSize bytes or more is cut to that size and then has no zero byte at its end.
std::vector<uint8_t> Controller::settingsSector(const std::string& text) {
    std::vector<uint8_t> sector(text.begin(), text.end());
    sector.push_back(0);
    sector.resize(std::min<size_t>(sector.size(), kSettingsSectorSize));
    return sector;
}

void Controller::feed(uint8_t byte) {
    switch (mode_) {
    case Mode::Firmware:
    case Mode::Hung: feedCommands(byte); break;
    case Mode::RomLoader: feedLoader(byte); break;
    case Mode::PackageLoader: feedPackages(byte); break;
    case Mode::Program: feedProgram(byte); break;
    }
}

void Controller::feedCommands(uint8_t byte) {
    tail_.push_back(static_cast<char>(byte));
    if (tailCommand()) return;
    // A hung device shares this handler: it still obeys the commands checked above but gives no
    // answer to TST.
    if (mode_ == Mode::Firmware && endsWith(tail_, "TST\r\n")) {
        tail_.clear();
        outbox_.push_back({std::vector<uint8_t>(kTestAnswer.begin(), kTestAnswer.end()), {}});
        Event event = makeEvent(Event::TestRequest, mode_, std::string(kTestAnswer));
        journal_.add(std::move(event));
    }
}

void Controller::feedLoader(uint8_t byte) {
    if (in_frame_) {
        if (byte != kSlipEnd) {
            frame_.push_back(byte);
            if (frame_.size() > kMaxFrame) {
                Event event = makeEvent(Event::Fault, mode_, "loader frame longer than " + std::to_string(kMaxFrame) + " bytes dropped");
                journal_.add(std::move(event));
                // The rest of the dropped frame is then read as bytes between frames, until the
                // next END opens a new one.
                frame_.clear();
                in_frame_ = false;
            }
            return;
        }
        if (frame_.empty()) return;  // END END: an empty frame, the second END opens the next one
        std::vector<uint8_t> body;
        body.swap(frame_);
        in_frame_ = false;
        if (std::optional<RunResult> run = loader_.takeFrame(body)) {
            if (run->outcome == RunResult::Waiting) setMode(Mode::Program, run->text);
            else programEnded(*run);
        }
        return;
    }
    if (byte == kSlipEnd) {
        // This handler does not put END into tail_, so tailCommand() cannot see PROG together with
        // its END. The test is made here instead, and that END opens no frame.
        if (endsWith(tail_, "PROG")) {
            command("PROG");
            return;
        }
        tail_.clear();
        in_frame_ = true;
        return;
    }
    tail_.push_back(static_cast<char>(byte));
    tailCommand();
}

// However the program ended, the device is left hung, and feedCommands() then waits for a command.
// A fault is journaled before the mode change.
void Controller::programEnded(const RunResult& run) {
    if (run.outcome == RunResult::Faulted) {
        journal_.fault_text = run.text;
        Event event = makeEvent(Event::Fault, Mode::Hung, "program fault: " + run.text);
        journal_.add(std::move(event));
    }
    setMode(Mode::Hung, run.text);
}

// Everything goes to the program; the controller's commands count between
// frames only, so that no frame's data is taken for one.
void Controller::feedProgram(uint8_t byte) {
    if (!in_frame_ && byte != kSlipEnd) {
        tail_.push_back(static_cast<char>(byte));
        // The byte that completes a command is not passed on to the program; the letters before it
        // already were.
        if (tailCommand()) return;
    }
    if (byte == kSlipEnd) {
        in_frame_ = !in_frame_ || program_frame_bytes_ == 0;  // END END: the second opens the next frame
        program_frame_bytes_ = 0;
        tail_.clear();
    } else if (in_frame_) {
        ++program_frame_bytes_;
    }
    if (std::optional<RunResult> run = loader_.feedProgram(byte)) programEnded(*run);
}

void Controller::feedPackages(uint8_t byte) {
    if (byte != kSlipEnd) {
        frame_.push_back(byte);
        // WPRG and WRUN act at their last letter without waiting for an END, but only when they
        // are the whole frame so far. PROG, compared below, needs its END.
        if (equals(frame_, "WPRG") || equals(frame_, "WRUN")) {
            command(std::string(frame_.begin(), frame_.end()));
        } else if (frame_.size() > kMaxFrame) {
            Event event = makeEvent(Event::Fault, mode_, "package frame longer than " + std::to_string(kMaxFrame) + " bytes dropped");
            journal_.add(std::move(event));
            frame_.clear();
        }
        return;
    }
    std::vector<uint8_t> body;
    body.swap(frame_);
    if (equals(body, "PROG"))
        command("PROG");
    else if (!body.empty())
        packages_.takeFrame(body);
}

bool Controller::tailCommand() {
    // The longest text looked for has five bytes, so the eight kept are enough: at 17 bytes the
    // first nine go, and a command still arriving stays whole.
    if (tail_.size() > 16) tail_.erase(0, tail_.size() - 8);
    for (std::string_view name : {"WPRG", "WRUN"}) {
        if (endsWith(tail_, name)) {
            command(std::string(name));
            return true;
        }
    }
    if (endsWith(tail_, std::string("PROG") + static_cast<char>(kSlipEnd))) {
        command("PROG");
        return true;
    }
    return false;
}

void Controller::command(const std::string& name) {
    tail_.clear();
    frame_.clear();
    in_frame_ = false;
    // This event carries the mode in which the command arrived; setMode() below adds another with
    // the new mode.
    Event event = makeEvent(Event::DeviceCommand, mode_, name);
    journal_.add(std::move(event));
    if (name == "WPRG") {
        loader_.restart();
        outbox_.push_back({bootNoise(), {}});
        setMode(Mode::RomLoader, name);
    } else if (name == "WRUN") {
        loader_.restart();
        setMode(Mode::Firmware, name);
    } else {
        setMode(Mode::PackageLoader, name);
        packages_.begin();
    }
}

void Controller::setMode(Mode mode, const std::string& why) {
    mode_ = mode;
    Event event = makeEvent(Event::ModeChange, mode, why);
    journal_.add(std::move(event));
}

}  // namespace sim
