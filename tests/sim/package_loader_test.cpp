// The controller's own loader: "PROG" + 0xC0, then SLIP-escaped blocks each
// ended by 0xC0, each acknowledged with "ASK106" and kept unescaped.
#include "device_fixture.h"

namespace {

// Uploads blocks to a simulated device and checks both sides of the exchange. startPackages begins
// an upload, blockFrame turns a block into its frame, and a good frame earns one acknowledgement
// to be read from the line. Afterwards the tests compare the blocks the device kept, the raw bytes
// it received and the events it logged.
const Bytes kAsk = text("ASK106\r\n");

Bytes blockFrame(const Bytes& block) { return concat(slipEscaped(block), Bytes{0xC0}); }

class PackageTest : public DeviceTest {
protected:
    // Leaves the acknowledgement of PROG unread, so each test has to read or count it.
    void startPackages(sim::Options options = {}) {
        start(options);
        tool->write(text("PROG\xC0"));
    }
};

TEST_F(PackageTest, BlocksAreAcknowledgedAndKeptUnescapedInOrder) {
    startPackages();
    ASSERT_EQ(tool->readExactly(kAsk.size()), kAsk);
    std::vector<Bytes> blocks;
    for (int k = 0; k < 3; ++k) {
        Bytes block(262);
        // The factor k + 3 gives each of the three blocks its own pattern, so a swapped or
        // repeated block would show.
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * (k + 3));
        blocks.push_back(block);
    }
    blocks.push_back(Bytes(262, 0xC0));                      // every byte escaped: a 525-byte frame
    blocks.push_back(Bytes{0xDB, 0xDC, 0xC0, 0xDB, 0xDD});  // escape lookalikes
    blocks.push_back(concat(Bytes(76, 0x42), Bytes{0x4C, 0x02, 0x00, 0x00}));  // a final, shorter block
    for (const Bytes& block : blocks) {
        tool->write(blockFrame(block));
        EXPECT_EQ(tool->readExactly(kAsk.size()), kAsk);
    }
    EXPECT_EQ(device->packages(), blocks);
    EXPECT_EQ(device->received(), concat(text("PROG\xC0"), [&] {
                  Bytes all;
                  for (const Bytes& b : blocks) all = concat(all, blockFrame(b));
                  return all;
              }()));
    const std::vector<sim::Event> frames = eventsOf(sim::Event::PackageFrame);
    ASSERT_EQ(frames.size(), blocks.size());
    EXPECT_EQ(frames[0].text, "1");
    EXPECT_EQ(frames.back().bytes, blocks.back());
}

TEST_F(PackageTest, ABrokenEscapeIsNotAcknowledgedNorKept) {
    startPackages();
    ASSERT_EQ(tool->readExactly(kAsk.size()), kAsk);
    // In SLIP 0xDB must be followed by 0xDC or 0xDD, so 0x02 breaks the escape.
    tool->write(Bytes{0x01, 0xDB, 0x02, 0xC0});
    EXPECT_EQ(tool->readAvailable(), Bytes{});
    EXPECT_TRUE(device->packages().empty());
    EXPECT_EQ(eventsOf(sim::Event::Fault).size(), 1u);
    // The next good block is taken as usual.
    tool->write(blockFrame(Bytes{1, 2, 3}));
    EXPECT_EQ(tool->readExactly(kAsk.size()), kAsk);
    EXPECT_EQ(device->packages(), std::vector<Bytes>{Bytes({1, 2, 3})});
}

TEST_F(PackageTest, ASecondUploadAppendsItsBlocks) {
    startPackages();
    tool->write(blockFrame(Bytes{1}));
    tool->write(text("PROG\xC0"));
    tool->write(blockFrame(Bytes{2}));
    // Two uploads of one block each: one acknowledgement per PROG and one per block, four in all.
    EXPECT_EQ(tool->readExactly(4 * kAsk.size()), concat(concat(kAsk, kAsk), concat(kAsk, kAsk)));
    EXPECT_EQ(device->packages(), (std::vector<Bytes>{Bytes{1}, Bytes{2}}));
    EXPECT_EQ(device->countDeviceCommand("PROG"), 2);
}

}  // namespace
