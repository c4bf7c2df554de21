// The flash button's menu entries that ask the module, in the real main
// window offscreen against the simulated device: "Что записано в модуле…"
// names the image beside the one last chosen for an update; "Вернуть
// прежнюю прошивку" writes back the device's release before the one its
// module holds, found by the serial number in the port box, with its row.
#include "kept/image_store.h"
#include "kept/update_record.h"
#include "loader/flash_verify.h"
#include "loader/session.h"
#include "ui/CommandRunner.h"
#include "ui/MainForm.h"
#include "ui/platform/OpenDialog.h"
#include "ui/platform/TComboBox.h"
#include "ui_test_support.h"
#include "update/previous_update.h"
#include "window/module_commands.h"

#include "program_builds.h"
#include "sim/device.h"
#include "stdout_capture.h"
#include "temp_file.h"

#include <QAction>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

namespace {

using Bytes = std::vector<uint8_t>;

bool holdsBothCopies(const sim::Device& device, const Bytes& image) {
    const Bytes flash = device.flash();
    return std::equal(image.begin(), image.end(), flash.begin() + 0x001000) &&
           std::equal(image.begin(), image.end(), flash.begin() + 0x101000);
}

class ModuleCommands : public WindowsTest {
protected:
    void SetUp() override {
        // The data folder is the run's: no other test's images or rows count here.
        std::filesystem::remove_all(image_store_folder());
        std::filesystem::remove(default_record_path());
    }
    void StartWith(const std::string& serial = "") {
        device = std::make_unique<sim::Device>(sim::Options{});
        device->start();
        StartUp();
        ShowMainWindow();
        Form2->ComPorts->setEditText(QString::fromStdString(device->slavePath()) +
                                     (serial.empty() ? " (sim)" : QString::fromStdString(" (SN: " + serial + ")")));
    }
    // Runs the menu entry and returns when its command has ended.
    void Trigger(const char* name) {
        QAction* entry = Form2->Button1->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(entry, nullptr) << name;
        StdoutCapture log;
        entry->trigger();
        ASSERT_TRUE(WaitUntil([] { return !Form2->Commands->Busy(); }, 60000));
        log_text = log.text();
    }
    void TearDown() override {
        {
            StdoutCapture quiet;
            espcomm_close();
        }
        chooser.reset();
        WindowsTest::TearDown();
        if (device) device->stop();
        std::filesystem::remove_all(image_store_folder());
        std::filesystem::remove(default_record_path());
    }
    std::unique_ptr<sim::Device> device;
    std::unique_ptr<ScopedFileChooser> chooser;
    std::string log_text;
};

// The update's image is kept; the one beside it, never written by the tool,
// is found in the last chosen image's folder.
TEST_F(ModuleCommands, WhatTheModuleHoldsNamesTheImageBesideTheLastChosen) {
    StartWith();
    const Bytes chosen = patternImage(5000, 1), beside = patternImage(9000, 2);
    TempFile file(chosen, "releases/wifi-1.0.bin");
    const std::filesystem::path folder = std::filesystem::path(file.path()).parent_path();
    {
        std::ofstream out(folder / "wifi-0.9.bin", std::ios::binary);
        out.write(reinterpret_cast<const char*>(beside.data()), static_cast<std::streamsize>(beside.size()));
    }
    chooser = std::make_unique<ScopedFileChooser>([&](const QString&) { return std::optional<QString>(QString::fromStdString(file.path())); });
    {
        StdoutCapture log;
        QTest::mouseClick(Form2->Button1, Qt::LeftButton);
    }
    ASSERT_EQ(recorder.messages, QStringList{"Прошивка завершена успешно"});
    ASSERT_TRUE(device->writeFlash(0x101000, beside));
    recorder.messages.clear();

    Trigger("IdentifyModule");
    EXPECT_EQ(recorder.messages, QStringList{"Копия 1 (0x001000): wifi-1.0.bin, целиком\n"
                                             "Копия 2 (0x101000): wifi-0.9.bin, целиком\n"
                                             "Копии различаются"})
        << log_text;
    EXPECT_EQ(Form2->Button1->findChild<QAction*>(QStringLiteral("IdentifyModule"))->text(),
              QString::fromUtf8(kIdentifyModuleChoice));
    EXPECT_EQ(device->countDeviceCommand("WRUN"), 3);  // two after the update, one after the question
}

TEST_F(ModuleCommands, BackToTheLastReleaseWritesItWithItsRow) {
    StartWith("1001");
    const Bytes first = program_build(120, 0, false), second = program_build(120, 600, true);
    // Two releases written by the tool to this device, the second held now.
    const UpdateRecord record(default_record_path(), "");
    std::time_t when = 1'700'000'000;
    for (const auto& [bytes, name] : {std::pair{&first, "wifi-1.0.bin"}, std::pair{&second, "wifi-1.1.bin"}}) {
        UpdateRecordRow row;
        row.when = when += 60;
        row.port = device->slavePath();
        row.serial = "1001";
        row.image = name;
        row.image_size = bytes->size();
        row.image_md5 = md5_text(md5_of(bytes->data(), bytes->size()));
        row.outcome = UpdateOutcome::Success;
        record.append(row);
        StdoutCapture quiet;
        image_store_keep(*bytes, name);
    }
    ASSERT_TRUE(device->writeFlash(0x001000, second));
    ASSERT_TRUE(device->writeFlash(0x101000, second));

    Trigger("PreviousFirmware");
    ASSERT_EQ(recorder.messages.size(), 1) << log_text;
    EXPECT_TRUE(recorder.messages[0].startsWith("Прошивка завершена успешно\nРазность от wifi-1.1.bin: "))
        << recorder.messages[0].toStdString();
    EXPECT_TRUE(holdsBothCopies(*device, first));
    std::string problem;
    const std::string text = record.text_for_reading(problem);
    EXPECT_NE(text.find(";1001;wifi-1.0.bin;" + std::to_string(first.size()) + ";" +
                        md5_text(md5_of(first.data(), first.size())) + ";разностная;успешно;"),
              std::string::npos)
        << text;
    EXPECT_EQ(Form2->PB_Upload->value(), 0);
}

// No serial number in the port box: refused in words, nothing written.
TEST_F(ModuleCommands, BackToTheLastReleaseNeedsTheSerialNumber) {
    StartWith();
    Trigger("PreviousFirmware");
    EXPECT_EQ(recorder.messages, QStringList{QString::fromUtf8(kPreviousNoSerial)});
    EXPECT_TRUE(device->received().empty());
}

}  // namespace
