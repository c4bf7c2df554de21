// The terminal command and its greeting end to end: the simulated device on
// a pseudo-terminal, the tests' own terminal side and a timer the test fires
// by hand, so the steps and their spacing are checked without waiting. Each
// test runs in a working folder of its own, where the capture goes.
#include "terminal/terminal_greeting.h"
#include "window/command_gate.h"
#include "window/terminal_command.h"
#include "terminal/terminal_texts.h"
#include "sim/device.h"

#include "test_window.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

// A fresh folder as the working folder for the test's life.
class WorkingFolder {
public:
    WorkingFolder() : previous_(fs::current_path()) {
        char pattern[] = "/tmp/pelorus-cwd-XXXXXX";
        path_ = ::mkdtemp(pattern);
        fs::current_path(path_);
    }
    ~WorkingFolder() {
        fs::current_path(previous_);
        std::error_code error;
        fs::remove_all(path_, error);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path previous_;
    fs::path path_;
};

using std::chrono::milliseconds;
using Delays = std::vector<milliseconds>;

class TerminalCommandFlow : public testing::Test {
protected:
    void SetUp() override {
        device = std::make_unique<sim::Device>();
        device->start();
        window.port = device->slavePath();
        greeting.yield_to(gate);
        greeting.on_finished([this] { ++finished; });
    }

    // Waits until the device has taken `text` as the whole of what came.
    bool Received(const std::string& text) {
        return device->waitUntil(
            [&] {
                const std::vector<uint8_t> bytes = device->received();
                return std::string(bytes.begin(), bytes.end()) == text;
            },
            milliseconds(3000));
    }

    void F1() { run_terminal_command(window, terminal, gate, greeting, capture); }

    WorkingFolder folder;
    std::unique_ptr<sim::Device> device;
    TestWindow window;
    TestTerminal terminal;
    CommandGate gate;
    ManualTimer timer;
    TerminalGreetingPlayer greeting{timer};
    TerminalCapturePlace capture;
    int finished = 0;
};

TEST_F(TerminalCommandFlow, F1OpensShowsAndGreetsStepByStep) {
    F1();
    EXPECT_TRUE(terminal.shown);
    EXPECT_GE(terminal.fd, 0);
    EXPECT_EQ(terminal.capture_file, "diag.txt");
    EXPECT_FALSE(gate.busy());  // the claim lasts the call only
    EXPECT_TRUE(greeting.running());
    EXPECT_TRUE(device->received().empty());  // nothing before the first tick

    std::string sent;
    for (const TerminalStep& step : kTerminalGreeting) {
        ASSERT_TRUE(timer.fire());
        sent += step.bytes;
        EXPECT_TRUE(Received(sent));
    }
    EXPECT_EQ(timer.delays, (Delays{milliseconds(50), milliseconds(1000), milliseconds(1000)}));
    EXPECT_FALSE(greeting.running());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(device->countDeviceCommand("WRUN"), 1);
}

TEST_F(TerminalCommandFlow, F1AgainDuringTheGreetingStartsItOver) {
    F1();
    ASSERT_TRUE(timer.fire());  // "WRUN"
    ASSERT_TRUE(timer.fire());  // the first test request
    F1();
    EXPECT_EQ(terminal.resets, 2);
    while (timer.fire()) {
    }
    EXPECT_TRUE(Received("WRUNTST\r\nWRUNTST\r\nTST\r\n"));
    // Two steps played and the third pending, then the whole greeting anew.
    EXPECT_EQ(timer.delays, (Delays{milliseconds(50), milliseconds(1000), milliseconds(1000), milliseconds(50),
                                    milliseconds(1000), milliseconds(1000)}));
    EXPECT_EQ(finished, 1);
}

TEST_F(TerminalCommandFlow, ACommandThatClaimsTheGateStopsTheGreeting) {
    F1();
    ASSERT_TRUE(timer.fire());
    {
        const CommandGate::Claim update = gate.try_claim();
        ASSERT_TRUE(update);
        EXPECT_FALSE(greeting.running());
        // F1 while the update runs does nothing.
        F1();
        EXPECT_EQ(terminal.resets, 1);
    }
    EXPECT_FALSE(timer.fire());
    EXPECT_TRUE(Received("WRUN"));
    EXPECT_EQ(finished, 0);
}

TEST_F(TerminalCommandFlow, APortThatDoesNotOpenHidesTheTerminalAndThrows) {
    F1();
    ASSERT_TRUE(terminal.shown);
    window.port = "/dev/pelorus-absent";
    EXPECT_THROW(F1(), std::runtime_error);
    EXPECT_FALSE(terminal.shown);
    EXPECT_LT(terminal.fd, 0);
    EXPECT_FALSE(greeting.running());
    EXPECT_FALSE(gate.busy());
}

// Where the capture goes: "diag.txt" in the working folder where it can be
// written, else the user's documents, said once and kept for every later
// F1. The ways a working folder refuses it hold for root too.
TEST_F(TerminalCommandFlow, TheCaptureGoesToTheDocumentsOnlyWhereTheWorkingFolderCannotTakeIt) {
    enum class Folder { Writable, FileIsAFolder, FolderRemoved, DocumentsUnknown };
    for (const Folder how : {Folder::Writable, Folder::FileIsAFolder, Folder::FolderRemoved, Folder::DocumentsUnknown}) {
        SCOPED_TRACE(static_cast<int>(how));
        WorkingFolder here;
        const fs::path documents = folder.path() / ("Документы-" + std::to_string(static_cast<int>(how)));
        TestTerminal side;
        side.documents = how == Folder::DocumentsUnknown ? "" : documents.string();
        TerminalCapturePlace place;
        TestWindow seen;
        seen.port = device->slavePath();
        if (how == Folder::FileIsAFolder || how == Folder::DocumentsUnknown) fs::create_directory("diag.txt");
        if (how == Folder::FolderRemoved) fs::remove(here.path());

        const bool moved = how == Folder::FileIsAFolder || how == Folder::FolderRemoved;
        const std::string expected = moved ? (documents / "diag.txt").string() : "diag.txt";
        run_terminal_command(seen, side, gate, greeting, place);
        EXPECT_EQ(side.capture_file, expected);
        EXPECT_TRUE(side.shown);
        if (moved) {
            EXPECT_TRUE(fs::exists(documents / "diag.txt"));
            const std::string folder_named = how == Folder::FolderRemoved ? "программы" : here.path().string();
            EXPECT_EQ(seen.messages(), std::vector<std::string>{terminal_capture_moved_text(folder_named, expected)});
        } else {
            EXPECT_EQ(seen.messages(), std::vector<std::string>{});
        }
        // F1 again: the same file, nothing more said.
        run_terminal_command(seen, side, gate, greeting, place);
        EXPECT_EQ(side.capture_file, expected);
        EXPECT_EQ(seen.messages().size(), moved ? 1u : 0u);
        greeting.stop();
        side.close();
    }
}

// A port that did not open at the first F1 keeps the note for the F1 that
// shows the terminal.
TEST_F(TerminalCommandFlow, TheNoteOfAMovedCaptureWaitsForATerminalThatOpens) {
    fs::create_directory("diag.txt");
    terminal.documents = (folder.path() / "docs").string();
    window.port = "/dev/pelorus-absent";
    EXPECT_THROW(F1(), std::runtime_error);
    EXPECT_EQ(window.messages(), std::vector<std::string>{});
    window.port = device->slavePath();
    F1();
    ASSERT_EQ(window.messages().size(), 1u);
    EXPECT_NE(window.messages()[0].find(terminal.documents + "/diag.txt"), std::string::npos) << window.messages()[0];
}

TEST(CommandGateTest, OneClaimAtATimeAndEveryChangeIsTold) {
    CommandGate gate;
    std::vector<bool> told;
    const int listener = gate.on_busy_changed([&](bool busy) { told.push_back(busy); });
    {
        CommandGate::Claim first = gate.try_claim();
        ASSERT_TRUE(first);
        EXPECT_FALSE(gate.try_claim());
        EXPECT_FALSE(gate.may_close());
        CommandGate::Claim moved = std::move(first);
        EXPECT_FALSE(first);
        EXPECT_TRUE(gate.busy());
    }
    EXPECT_TRUE(gate.may_close());
    CommandGate::Claim again = gate.try_claim();
    again.release();
    again.release();
    EXPECT_EQ(told, (std::vector<bool>{true, false, true, false}));
    gate.forget(listener);
    EXPECT_TRUE(gate.try_claim());
    EXPECT_EQ(told.size(), 4u);
}

}  // namespace
