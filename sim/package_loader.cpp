/*
 * Turns escaped package frames into journal entries and queues their acknowledgements in the
 * outbox. begin restarts the frame count for a new transfer but leaves the blocks already in the
 * journal.
 */
#include "sim/package_loader.h"

#include "sim/protocol.h"
#include "sim/slip_codec.h"

namespace sim {

PackageLoader::PackageLoader(const Faults& faults, Journal& journal, Outbox& outbox)
    : faults_(faults), journal_(journal), outbox_(outbox) {}

void PackageLoader::begin() {
    frame_ = 0;
    acknowledge();
}

void PackageLoader::takeFrame(std::span<const uint8_t> body) {
    std::optional<std::vector<uint8_t>> block = slipUnescape(body);
    if (!block) {
        // frame_ counts accepted frames only, so a broken frame after frame 2 is reported as 3,
        // and the next good one becomes 3.
        Event event = makeEvent(Event::Fault, Mode::PackageLoader);
        event.text = "package frame " + std::to_string(frame_ + 1) + " has a broken escape sequence; not acknowledged";
        journal_.add(std::move(event));
        return;
    }
    ++frame_;
    // Copied, because the same block is moved into the event below.
    journal_.packages.push_back(*block);
    Event event = makeEvent(Event::PackageFrame, Mode::PackageLoader, std::to_string(frame_));
    event.bytes = std::move(*block);
    journal_.add(std::move(event));
    acknowledge();
}

void PackageLoader::acknowledge() {
    // A setting of 0 silences even the answer to begin. Without the test for >= 0, the default -1
    // would silence every frame.
    if (faults_.no_ask_from_frame >= 0 && frame_ >= faults_.no_ask_from_frame) return;
    const std::vector<uint8_t> ack(kAck.begin(), kAck.end());
    if (!faults_.split_ask) {
        outbox_.push_back({ack, {}});
        return;
    }
    outbox_.push_back({std::vector<uint8_t>(ack.begin(), ack.begin() + 2), {}});
    outbox_.push_back({std::vector<uint8_t>(ack.begin() + 2, ack.end()), std::chrono::milliseconds(kSplitGapMs)});
}

}  // namespace sim
