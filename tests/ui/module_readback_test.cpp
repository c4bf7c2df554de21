// "Сохранить прошивку модуля…" in the flash button's menu, end to end: the
// real main window offscreen, the save chooser and the message recorder
// installed, the simulated device on a pseudo-terminal typed into the port
// box; the first copy read back on the worker into the file chosen, the
// stage line showing the reading, one message with what was saved.
#include "loader/flash_verify.h"
#include "loader/session.h"
#include "ui/MainForm.h"
#include "ui/platform/SaveDialog.h"
#include "ui/platform/TComboBox.h"
#include "ui_test_support.h"
#include "update/module_readback.h"
#include "window/module_readback_command.h"

#include "sim/device.h"
#include "stdout_capture.h"
#include "temp_file.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using Bytes = std::vector<uint8_t>;

class SaveModuleFirmware : public WindowsTest {
protected:
    void TearDown() override {
        {
            StdoutCapture quiet;
            espcomm_close();
        }
        WindowsTest::TearDown();
        if (device) device->stop();
    }
    std::unique_ptr<sim::Device> device;
};

TEST_F(SaveModuleFirmware, MenuEntrySavesTheFirstCopyWhereTheUserChose) {
    device = std::make_unique<sim::Device>(sim::Options{});
    device->start();
    const Bytes image = patternImage(90000, 4);
    ASSERT_TRUE(device->writeFlash(0x001000, image));
    StartUp();
    ShowMainWindow();
    Form2->ComPorts->setEditText(QString::fromStdString(device->slavePath()) + " (sim)");

    TempFile place(Bytes{}, "place");
    const std::string path = (std::filesystem::path(place.path()).parent_path() / "saved.bin").string();
    QString filter_seen, suggested_seen;
    ScopedSaveChooser chooser([&](const QString& filter, const QString& suggested) {
        filter_seen = filter;
        suggested_seen = suggested;
        return std::optional<QString>(QString::fromStdString(path));
    });
    QAction* entry = Form2->Button1->findChild<QAction*>(QStringLiteral("SaveModuleFirmware"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), QString::fromUtf8(kSaveModuleFirmwareChoice));

    QStringList stages;
    QTimer watch;
    watch.setInterval(2);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QString text = Form2->Stage->text();
        if (stages.isEmpty() || stages.back() != text) stages << text;
    });
    watch.start();
    {
        StdoutCapture log;
        entry->trigger();
    }
    watch.stop();

    EXPECT_EQ(filter_seen, QStringLiteral("Образы флеш-памяти (*.bin)"));
    EXPECT_EQ(suggested_seen, QString::fromUtf8(kSavedFirmwareName));
    Bytes expected = image;
    expected.resize((image.size() + 4095) / 4096 * 4096, 0xFF);
    std::ifstream in(path, std::ios::binary);
    const Bytes saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(saved == expected) << saved.size();
    ASSERT_EQ(recorder.messages.size(), 1);
    EXPECT_EQ(recorder.messages[0].toStdString(),
              readback_saved_text(path, 1, static_cast<uint32_t>(expected.size()),
                                  md5_of(expected.data(), expected.size())));
    EXPECT_TRUE(recorder.failures.isEmpty());
    EXPECT_TRUE(std::any_of(stages.begin(), stages.end(),
                            [](const QString& s) { return s.startsWith(QStringLiteral("Чтение копии из модуля · ")); }))
        << stages.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(device->mode(), sim::Mode::Firmware);
    // The button is free again for the next command.
    EXPECT_TRUE(Form2->Button1->isEnabled());
}

}  // namespace
