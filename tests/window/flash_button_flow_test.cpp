// The flash button's shared sequence end to end: the simulated device on a
// pseudo-terminal, the tests' own front end (the native port for the
// packaged upload, on the worker, as a window without a serial component
// runs it), every branch from the port check to the outcome and the bar.
#include "texts/flash_texts.h"
#include "update/image_kind.h"
#include "update/packaged_upload.h"
#include "window/command_gate.h"
#include "window/flash_button.h"
#include "loader/flash_verify.h"
#include "loader/raw_update.h"
#include "link/serialport.h"
#include "sim/device.h"
#include "sim/protocol.h"

#include "rom_image.h"
#include "stdout_capture.h"
#include "temp_file.h"
#include "test_window.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace {

using Bytes = std::vector<uint8_t>;
using Texts = std::vector<std::string>;

constexpr int kBarBefore = 37;  // what the bar showed before the click

Bytes slice(const Bytes& bytes, size_t offset, size_t size) {
    return Bytes(bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(offset + size));
}

class FlashButtonFlow : public testing::Test {
protected:
    void StartWith(sim::Options options = {}) {
        device = std::make_unique<sim::Device>(options);
        device->start();
        window.port = device->slavePath();
        button.bar = kBarBefore;
    }

    // Clicks the button; the loader's diagnostic log is kept out of the output.
    void Click() {
        StdoutCapture quiet;
        run_flash_button(window, button, gate);
        log = quiet.text();
    }

    std::unique_ptr<sim::Device> device;
    TestWindow window;
    TestFlashButton button{window};
    CommandGate gate;
    std::string log;
};

TEST_F(FlashButtonFlow, ARawImageLandsTwiceAndTheBarIsReset) {
    StartWith();
    const Bytes image = patternImage(5000, 3);
    TempFile file(image, "fw.bin");
    button.answer = file.path();
    Click();
    EXPECT_EQ(window.messages(), Texts{kRawUpdateSucceeded});
    EXPECT_EQ(window.failures(), Texts{}) << "a success is no failure box";
    EXPECT_EQ(button.filter_seen, "Прошивки (*.rom *.bin)");
    EXPECT_EQ(button.kinds, std::vector<UpdateKind>{UpdateKind::Raw});
    const Bytes flash = device->flash();
    EXPECT_EQ(slice(flash, kRawImageFirstOffset, image.size()), image);
    EXPECT_EQ(slice(flash, kRawImageSecondOffset, image.size()), image);
    EXPECT_EQ(button.bar, 0);
    EXPECT_FALSE(gate.busy());
}

// The branches that end before an update, or with no update at all.
struct EarlyCase {
    const char* name;
    std::optional<std::string> file_name;  // created in a temporary folder; nothing: cancelled
    bool create;                           // false: the chosen name does not exist
    const char* message;                   // "" for none; "*" for the not-an-image text, "?" for the not-found one
    int bar_after;
};

class FlashButtonEarly : public FlashButtonFlow, public testing::WithParamInterface<EarlyCase> {};

TEST_P(FlashButtonEarly, EndsWithoutAnUpdate) {
    const EarlyCase& c = GetParam();
    StartWith();
    std::unique_ptr<TempFile> file;
    if (c.file_name) {
        file = std::make_unique<TempFile>(patternImage(3000, 1), *c.file_name);
        button.answer = c.create ? file->path() : file->path() + ".gone";
    }
    Click();
    Texts expected;
    if (std::string(c.message) == "*")
        expected.push_back(not_an_image_message(*button.answer));
    else if (std::string(c.message) == "?")
        expected.push_back(std::string(kFileNotFound) + "\n" + *button.answer);
    else if (*c.message)
        expected.push_back(c.message);
    EXPECT_EQ(window.messages(), expected);
    // Each of them says what went wrong: shown with the error icon.
    EXPECT_EQ(window.failures(), expected);
    EXPECT_EQ(button.dialogs, 1);
    EXPECT_EQ(button.bar, c.bar_after);
    EXPECT_EQ(window.jobs, 0);
    EXPECT_TRUE(device->received().empty());  // the port check sends nothing
    EXPECT_FALSE(gate.busy());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlashButtonEarly,
    testing::Values(EarlyCase{"Cancelled", std::nullopt, true, "", 0},
                    EarlyCase{"MissingFile", "fw.bin", false, "?", kBarBefore},
                    EarlyCase{"OtherExtension", "notes.txt", true, "*", kBarBefore},
                    EarlyCase{"BinInTheMiddleOfTheName", "fw.bin.txt", true, "*", kBarBefore}),
    [](const testing::TestParamInfo<EarlyCase>& info) { return info.param.name; });

TEST_F(FlashButtonFlow, AFolderNamedLikeAnImageIsNoFile) {
    StartWith();
    TempFile inner(patternImage(10, 1), "dir.bin/inner");
    button.answer = inner.path().substr(0, inner.path().rfind('/'));
    Click();
    EXPECT_EQ(window.messages(), Texts{"Файл не найден\n" + *button.answer});
    EXPECT_EQ(window.jobs, 0);
}

TEST_F(FlashButtonFlow, APortThatDoesNotOpenEndsBeforeTheDialog) {
    StartWith();
    window.port = "/dev/pelorus-absent";
    button.answer = "/nonexistent.bin";
    EXPECT_THROW(Click(), std::runtime_error);
    EXPECT_EQ(button.dialogs, 0);
    EXPECT_TRUE(window.messages().empty());
    EXPECT_EQ(button.bar, kBarBefore);
    EXPECT_FALSE(gate.busy());  // the claim ends with the error
}

// Outcomes of a raw image that stop inside the update keep the bar where it
// stopped; the update's own message says what happened.
struct RawCase {
    const char* name;
    sim::Faults faults;
    bool check;
    std::string message_start;
    bool bar_kept;
};

class FlashButtonRaw : public FlashButtonFlow, public testing::WithParamInterface<RawCase> {};

sim::Faults errorOnBlock(int n) {
    sim::Faults f;
    f.error_on_block = n;
    return f;
}

// Requests: the sync, the first begin, its 6 blocks, the second begin, then
// the second copy's blocks.
sim::Faults wrongEchoOn(int request) {
    sim::Faults f;
    f.wrong_echo_on = request;
    return f;
}

sim::Faults corruptAt(int offset) {
    sim::Faults f;
    f.corrupt_flash_at = offset;
    return f;
}

TEST_P(FlashButtonRaw, TheBarStaysWhereAFailedUpdateStopped) {
    const RawCase& c = GetParam();
    sim::Options options;
    options.faults = c.faults;
    StartWith(options);
    TempFile file(patternImage(6 * 1024, 5), "fw.bin");
    button.answer = file.path();
    button.check = c.check;
    Click();
    const Texts messages = window.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind(c.message_start, 0), 0u) << messages[0];
    // Only a success is shown without the error icon.
    EXPECT_EQ(window.failures(), messages[0].rfind(kRawUpdateSucceeded, 0) == 0 ? Texts{} : messages);
    ASSERT_EQ(button.bar_at_message.size(), 1u);
    if (c.bar_kept) {
        EXPECT_GT(button.bar, 0);
        EXPECT_EQ(button.bar, button.bar_at_message[0]);
    } else {
        EXPECT_EQ(button.bar, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlashButtonRaw,
    testing::Values(RawCase{"FirstCopyFails", errorOnBlock(3), false, kRawUpdateFirstFailed, true},
                    RawCase{"SecondCopyFails", wrongEchoOn(1 + 1 + 6 + 1 + 3), false, kRawUpdateSecondFailed, true},
                    // The flipped bit goes unseen without the check, and is caught with it.
                    RawCase{"CorruptUnchecked", corruptAt(0x101000 + 100), false, kRawUpdateSucceeded, false},
                    RawCase{"CorruptChecked", corruptAt(0x101000 + 100), true,
                            "Проверка прошивки не прошла: вторая копия не совпадает", true}),
    [](const testing::TestParamInfo<RawCase>& info) { return info.param.name; });

TEST_F(FlashButtonFlow, TheFastChoiceWritesNothingTheModuleHoldsAlready) {
    const Bytes image = patternImage(9000, 8);
    TempFile file(image, "FW.BIN");
    button.answer = file.path();
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast" : "normal");
        window.clear_messages();
        StartWith();
        device->writeFlash(kRawImageFirstOffset, image);
        device->writeFlash(kRawImageSecondOffset, image);
        button.fast = fast;
        button.kinds.clear();
        Click();
        const Texts messages = window.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].rfind(kRawUpdateSucceeded, 0), 0u) << messages[0];
        EXPECT_EQ(button.kinds, std::vector<UpdateKind>{fast ? UpdateKind::Fast : UpdateKind::Raw});
        int data_blocks = 0;
        for (const sim::Request& r : device->requests())
            data_blocks += r.command == sim::FLASH_DOWNLOAD_DATA;
        if (fast)
            EXPECT_EQ(data_blocks, 0);
        else
            EXPECT_EQ(data_blocks, 2 * 9);
    }
}

TEST_F(FlashButtonFlow, APackageGoesOutInBlocksAndOneMessageSaysHow) {
    StartWith();
    const Bytes payload = patternImage(262 * 3 + 40, 2);
    const Bytes rom = romImage(patternImage(100, 9), payload);
    TempFile file(rom, "pack.ROM");
    button.answer = file.path();
    Click();
    EXPECT_EQ(window.messages(), Texts{PackagedOutcomeText(kPackagedSent)});
    EXPECT_EQ(window.failures(), Texts{});
    const Bytes region(rom.end() - static_cast<long>(payload.size() + 4), rom.end());
    EXPECT_EQ(device->packages(), romBlocks(region));
    EXPECT_EQ(button.kinds, std::vector<UpdateKind>{UpdateKind::Packaged});
    EXPECT_EQ(button.bar, 0);
    EXPECT_EQ(window.jobs, 2);  // the region read, then sent, both on the worker
}

TEST_F(FlashButtonFlow, APackageWithoutAnswerToProgEndsWithCodeTenAndThePortFree) {
    sim::Options options;
    options.faults.no_ask_from_frame = 0;
    StartWith(options);
    TempFile file(romImage({}, patternImage(262 * 2, 2)), "pack.rom");
    button.answer = file.path();
    Click();
    EXPECT_EQ(window.messages(), Texts{PackagedOutcomeText(kPackagedNoProgAck)});
    EXPECT_EQ(window.failures(), window.messages());
    EXPECT_EQ(button.bar, 0);
    StdoutCapture quiet;
    EXPECT_NE(serialport_connect(device->slavePath().c_str(), 9600), 0);
    serialport_disconnect();
}

TEST_F(FlashButtonFlow, ClicksWhileAnUpdateRunsAreRefusedAndTheWindowMayNotClose) {
    StartWith();
    TempFile file(patternImage(4000, 6), "fw.bin");
    button.answer = file.path();
    bool may_close = true;
    window.during_job = [&] {
        may_close = gate.may_close();
        TestFlashButton second(window);
        second.answer = file.path();
        run_flash_button(window, second, gate);
        EXPECT_EQ(second.dialogs, 0);
        TestSettings settings;
        run_settings_readout(window, settings, gate);
        EXPECT_FALSE(settings.shown);
        ManualTimer timer;
        TerminalGreetingPlayer greeting(timer);
        TestTerminal terminal;
        TerminalCapturePlace capture;
        run_terminal_command(window, terminal, gate, greeting, capture);
        EXPECT_EQ(terminal.resets, 0);
    };
    Click();
    EXPECT_FALSE(may_close);
    EXPECT_STREQ(CommandGate::close_refusal(), "Идёт работа с устройством: дождитесь её окончания");
    EXPECT_EQ(window.jobs, 1);  // the refused commands ran nothing
    EXPECT_EQ(window.messages(), Texts{kRawUpdateSucceeded});
    EXPECT_TRUE(gate.may_close());
}

}  // namespace
