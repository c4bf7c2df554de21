/*
 * Drives a simulated device from the tool's end of its line and gives tests the usual opening
 * steps. start() comes first, since the other methods use the device and the tool it creates.
 * Requests are framed and written by send(), and answers come back through nextResponse();
 * exchange() joins the two. Checks on the answers go through answered(), which explains a mismatch
 * in its message.
 */
#include "device_fixture.h"

#include "sim/controller.h"
#include "sim/protocol.h"

void DeviceTest::start(sim::Options options) {
    device = std::make_unique<sim::Device>(std::move(options));
    device->start();
    // Opened after the device has started, on the path the running device reports.
    tool = std::make_unique<ToolSide>(device->slavePath());
}

void DeviceTest::enterLoader() {
    tool->write("WPRG");
    // Reads exactly the length of the noise, so nothing of it is left to be taken for the first
    // response.
    ASSERT_EQ(tool->readExactly(sim::Controller::bootNoise().size()), sim::Controller::bootNoise());
    ASSERT_EQ(device->mode(), sim::Mode::RomLoader);
}

void DeviceTest::syncLoader() {
    enterLoader();
    send(sim::LOADER_SYNC, syncPayload(), xorChecksum(syncPayload()));
    // All eight answers must be read here, or a later exchange() would take a leftover sync answer
    // for its own.
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(answered(nextResponse(), sim::LOADER_SYNC, 0, 0)) << "sync answer " << i;
}

void DeviceTest::send(uint8_t command, const Bytes& payload, uint32_t checksum) {
    tool->write(requestFrame(command, payload, checksum));
}

std::optional<Response> DeviceTest::nextResponse(milliseconds limit) {
    std::optional<Bytes> frame = tool->readFrame(limit);
    if (!frame) return std::nullopt;
    return parseResponse(*frame);
}

std::optional<Response> DeviceTest::exchange(uint8_t command, const Bytes& payload, uint32_t checksum) {
    send(command, payload, checksum);
    return nextResponse();
}

std::optional<Response> DeviceTest::exchange(uint8_t command, const Bytes& payload) {
    // Suits requests whose checksum covers the whole payload; block data needs the three-argument
    // form.
    return exchange(command, payload, xorChecksum(payload));
}

std::optional<Response> DeviceTest::runSettingsReader() {
    const Bytes& program = settingsReaderProgram();
    if (!answered(exchange(sim::RAM_DOWNLOAD_BEGIN, words({68, 1, 68, 0x40100000}), 0), sim::RAM_DOWNLOAD_BEGIN, 0, 0))
        return std::nullopt;
    // The checksum covers the program alone, not the block header that blockPayload() puts before
    // it.
    if (!answered(exchange(sim::RAM_DOWNLOAD_DATA, blockPayload(0, program), xorChecksum(program)),
                  sim::RAM_DOWNLOAD_DATA, 0, 0))
        return std::nullopt;
    return exchange(sim::RAM_DOWNLOAD_FINISH, words({0, 0x40100018}), 0);
}

bool DeviceTest::waitForMode(sim::Mode mode) {
    return device->waitUntil([&] { return device->mode() == mode; }, milliseconds(3000));
}

std::vector<sim::Event> DeviceTest::eventsOf(sim::Event::Kind kind) const {
    std::vector<sim::Event> out;
    for (const sim::Event& e : device->events())
        if (e.kind == kind) out.push_back(e);
    return out;
}

::testing::AssertionResult answered(const std::optional<Response>& r, uint8_t command, uint8_t status, uint8_t error) {
    // Tested first, since the checks below dereference the response.
    if (!r) return ::testing::AssertionFailure() << "no response";
    if (r->direction != 1 || r->command != command)
        return ::testing::AssertionFailure() << "direction " << int(r->direction) << ", command " << int(r->command)
                                             << ", expected 1, " << int(command);
    // Compares both the size the response declares and the bytes that arrived, so the two index
    // accesses below stay in range.
    if (r->size != 2 || r->data.size() != 2)
        return ::testing::AssertionFailure() << "data part of " << r->data.size() << " bytes";
    if (r->data[0] != status || r->data[1] != error)
        return ::testing::AssertionFailure() << "status " << int(r->data[0]) << ", error " << int(r->data[1])
                                             << ", expected " << int(status) << ", " << int(error);
    return ::testing::AssertionSuccess();
}
