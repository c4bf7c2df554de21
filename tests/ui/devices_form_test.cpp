// "Прошить все подключённые…" end to end in the Qt window: the flash
// button's menu opens the several-devices window, which lists the played
// devices, updates them at once through the command line (one process each)
// while the main window's commands wait and its own thread stays free,
// shows each outcome in its row, retries the failed one with "Повторить",
// and leaves one record row per update.
#include "loader/update_stop.h"
#include "kept/command_logs.h"
#include "kept/update_record.h"
#include "loader/flash_verify.h"
#include "window/devices_window.h"
#include "ui/CommandRunner.h"
#include "ui/DevicesForm.h"
#include "ui/MainForm.h"
#include "ui/platform/OpenDialog.h"
#include "ui_test_support.h"

#include "fake_sysfs.h"
#include "flash_copies.h"
#include "sim/device.h"
#include "temp_file.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using Bytes = std::vector<uint8_t>;

std::string linkPath(char name) {
    return ::testing::TempDir() + "pelorus-devform-" + std::to_string(::getpid()) + "-" + name;
}

std::unique_ptr<sim::Device> plugged(const std::string& link, sim::Options options = {}) {
    options.link_path = link;
    auto device = std::make_unique<sim::Device>(options);
    device->start();
    return device;
}

class DevicesForm : public WindowsTest {
protected:
    ~DevicesForm() override {
        for (const std::string& link : links) ::unlink(link.c_str());
    }
    QString cellText(int row, int column) const { return form->Devices->item(row, column)->text(); }
    bool allEnded() { return WaitUntil([this] { return !form->Flow().running(); }, 60000); }

    std::vector<std::string> links = {linkPath('a'), linkPath('b'), linkPath('c')};
    TDevicesForm* form = nullptr;
};

TEST_F(DevicesForm, UpdatesAllDevicesThenRetriesTheOneThatWasMissing) {
    // The second device is listed but not there yet: its update fails.
    std::vector<std::unique_ptr<sim::Device>> sims(3);
    sims[0] = plugged(links[0]);
    sims[2] = plugged(links[2]);
    devices = {PelorusPort(QString::fromStdString(links[0]), QStringLiteral("1024")),
               PelorusPort(QString::fromStdString(links[1]), QStringLiteral("42")),
               PelorusPort(QString::fromStdString(links[2]), QStringLiteral("7"))};
    StartUp();
    ShowMainWindow();
    Form2->CommandLine = PELORUS_WIFI_PATH;
    const std::string record = default_record_path();
    std::filesystem::remove(record);

    auto* entry = Form2->Button1->findChild<QAction*>(QStringLiteral("FlashAllDevices"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), QString::fromUtf8(kFlashAllChoice));
    entry->trigger();
    form = Form2->ShowDevicesForm();  // the one the entry opened
    ASSERT_TRUE(form->isVisible());
    ASSERT_EQ(form->Devices->rowCount(), 3);
    EXPECT_EQ(cellText(1, kPortColumn).toStdString(), links[1]);
    EXPECT_EQ(cellText(1, kSerialColumn), QStringLiteral("42"));
    EXPECT_EQ(cellText(1, kStateColumn), QString::fromUtf8(kWaitingState));
    EXPECT_FALSE(form->Start->isEnabled());

    const Bytes image = patternImage(8000, 3);
    TempFile file(image, "fw.bin");
    ScopedFileChooser chooser([&](const QString&) { return std::optional<QString>(QString::fromStdString(file.path())); });
    form->ChooseFile->click();
    EXPECT_EQ(form->FileName->text(), QString::fromStdString(file.path()));
    ASSERT_TRUE(form->Start->isEnabled());

    TickWatch watch;
    form->Start->click();
    // "Начать" returns at once, the devices still being updated: the
    // window's thread does not wait for them.
    EXPECT_TRUE(form->Flow().running());
    // The main window's commands wait; the devices window's own buttons too.
    EXPECT_FALSE(Form2->Button1->isEnabled());
    EXPECT_FALSE(form->Start->isEnabled());
    EXPECT_FALSE(form->ChooseFile->isEnabled());
    ASSERT_TRUE(allEnded());
    EXPECT_GT(watch.ticks(), 1) << "the window's loop did not run while the devices were updated";
    EXPECT_TRUE(Form2->Button1->isEnabled());

    const QString succeeded = QStringLiteral("Прошивка завершена успешно");
    EXPECT_EQ(cellText(0, kStateColumn), QStringLiteral("готово"));
    EXPECT_EQ(cellText(0, kOutcomeColumn), succeeded);
    EXPECT_EQ(qobject_cast<QProgressBar*>(form->Devices->cellWidget(0, 2))->value(), 100);
    EXPECT_EQ(cellText(1, kStateColumn), QStringLiteral("ошибка"));
    EXPECT_TRUE(cellText(1, kOutcomeColumn).startsWith(QStringLiteral("Ошибка при прошивке 0 Порт ") + QString::fromStdString(links[1]) +
                                          QStringLiteral(" не найден")))
        << cellText(1, kOutcomeColumn).toStdString();
    EXPECT_EQ(cellText(2, kOutcomeColumn), succeeded);
    EXPECT_TRUE(holds_both_copies(sims[0]->flash(), image));
    EXPECT_TRUE(holds_both_copies(sims[2]->flash(), image));
    ASSERT_TRUE(form->Retry->isEnabled());

    // Each device's log is kept in the folder of the commands' logs, its port in its name.
    for (const std::string& link : {links[0], links[2]}) {
        const std::string suffix = std::filesystem::path(link).filename().string() + ".log";
        bool found = false;
        for (const auto& entry : std::filesystem::directory_iterator(command_log_folder()))
            found = found || entry.path().filename().string().ends_with(suffix);
        EXPECT_TRUE(found) << suffix;
    }

    // Plugged in now; "Повторить" updates it alone.
    sims[1] = plugged(links[1]);
    form->Retry->click();
    EXPECT_EQ(cellText(0, kStateColumn), QStringLiteral("готово"));
    ASSERT_TRUE(allEnded());
    EXPECT_EQ(cellText(1, kOutcomeColumn), succeeded);
    EXPECT_TRUE(holds_both_copies(sims[1]->flash(), image));
    EXPECT_FALSE(form->Retry->isEnabled());
    EXPECT_TRUE(recorder.messages.isEmpty()) << recorder.messages.join("|").toStdString();

    // Four rows: three updates and the retry, each with its outcome.
    EXPECT_TRUE(WaitUntil([&] {
        std::ifstream in(record, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return std::count(text.begin(), text.end(), '\n') == 5;
    }));
    std::ifstream in(record, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each row names its device, the image (name, size, MD5), the way and the outcome.
    const std::string facts = ";fw.bin;8000;" + md5_text(md5_of(image.data(), image.size())) + ";обычная;";
    for (const std::string& row : {";" + links[0] + ";1024" + facts + "успешно;Прошивка завершена успешно;",
                                   ";" + links[2] + ";7" + facts + "успешно;Прошивка завершена успешно;"})
        EXPECT_NE(text.find(row), std::string::npos) << row << "\n" << text;
    // The failed update first (it wrote nothing; its whole reason), then the retry.
    const size_t failed = text.find(";" + links[1] + ";42;fw.bin;8000;" + md5_text(md5_of(image.data(), image.size())) +
                                    ";ничего не записано;ошибка;Ошибка при прошивке 0. Порт " + links[1] + " не найден");
    const size_t retried = text.find(";" + links[1] + ";42" + facts + "успешно;Прошивка завершена успешно;");
    ASSERT_NE(failed, std::string::npos) << text;
    ASSERT_NE(retried, std::string::npos) << text;
    EXPECT_LT(failed, retried);
}

// While the window updates devices it stays; the main window cannot close.
TEST_F(DevicesForm, NeitherWindowClosesWhileDevicesAreUpdated) {
    auto sim = plugged(links[0]);
    devices = {PelorusPort(QString::fromStdString(links[0]), QStringLiteral("5"))};
    StartUp();
    ShowMainWindow();
    Form2->CommandLine = PELORUS_WIFI_PATH;
    form = Form2->ShowDevicesForm();
    TempFile file(patternImage(20000, 4), "fw.bin");
    ScopedFileChooser chooser([&](const QString&) { return std::optional<QString>(QString::fromStdString(file.path())); });
    form->ChooseFile->click();
    form->Start->click();
    ASSERT_TRUE(form->Flow().running());

    EXPECT_FALSE(form->close());
    EXPECT_FALSE(Form2->close());
    // Both say it of the devices, as the several-devices window's refusal.
    EXPECT_EQ(recorder.messages, QStringList(2, QString::fromStdString(devices_close_refusal(1))));
    EXPECT_TRUE(form->isVisible());
    ASSERT_TRUE(allEnded());
    EXPECT_TRUE(form->close());
}

// "Прошивать подключаемые устройства": a device plugged in while the box is
// checked is listed and updated at once; unchecked, the main window's
// commands are free again.
TEST_F(DevicesForm, CheckedBoxUpdatesADevicePluggedInNow) {
    FakeSysfs tree;
    const std::string folder = ::testing::TempDir() + "pelorus-devform-dev-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    StartUp();
    ShowMainWindow();
    Form2->CommandLine = PELORUS_WIFI_PATH;
    Form2->Arrivals = {tree.root(), folder};
    form = Form2->ShowDevicesForm();
    EXPECT_EQ(form->Watch->text(), QString::fromUtf8(kWatchCaption));
    EXPECT_FALSE(form->Watch->isEnabled());  // no file yet
    const Bytes image = patternImage(3000, 9);
    TempFile file(image, "fw.bin");
    ScopedFileChooser chooser([&](const QString&) { return std::optional<QString>(QString::fromStdString(file.path())); });
    form->ChooseFile->click();
    ASSERT_TRUE(form->Watch->isEnabled());
    form->Watch->click();
    EXPECT_TRUE(form->Watch->isChecked());
    EXPECT_FALSE(Form2->Button1->isEnabled());

    links[0] = folder + "/ttyACM0";
    auto device = plugged(links[0]);
    tree.plugUsbPort("ttyACM0", "devices/usb1/1-1", "2184", "0011", "314");
    ASSERT_TRUE(WaitUntil([&] { return form->Devices->rowCount() == 1; }, 10000));
    EXPECT_EQ(cellText(0, kPortColumn), QStringLiteral("ttyACM0"));
    EXPECT_EQ(cellText(0, kSerialColumn), QStringLiteral("314"));
    ASSERT_TRUE(allEnded());
    EXPECT_EQ(cellText(0, kOutcomeColumn), QStringLiteral("Прошивка завершена успешно"));
    EXPECT_TRUE(holds_both_copies(device->flash(), image));

    form->Watch->click();
    EXPECT_FALSE(form->Watch->isChecked());
    EXPECT_TRUE(Form2->Button1->isEnabled());
    tree.unplug("ttyACM0", "devices/usb1/1-1");
    std::filesystem::remove_all(folder);
}

// The box checked and the window closed: the watch ends, said so, and the
// main window's commands are free again; the main window's own close does
// the same for both.
TEST_F(DevicesForm, ClosingWithTheBoxCheckedGivesTheMainWindowBack) {
    FakeSysfs tree;
    StartUp();
    ShowMainWindow();
    Form2->CommandLine = PELORUS_WIFI_PATH;
    Form2->Arrivals = {tree.root(), ""};
    form = Form2->ShowDevicesForm();
    TempFile file(patternImage(1000, 5), "fw.bin");
    ScopedFileChooser chooser([&](const QString&) { return std::optional<QString>(QString::fromStdString(file.path())); });
    form->ChooseFile->click();
    form->Watch->click();
    ASSERT_TRUE(form->Watch->isChecked());
    ASSERT_FALSE(Form2->Button1->isEnabled());

    EXPECT_TRUE(form->close());
    EXPECT_EQ(recorder.messages, QStringList{QString::fromUtf8(kWatchEndedByClosing)});
    EXPECT_TRUE(Form2->Button1->isEnabled());
    EXPECT_FALSE(Form2->Commands->Busy());

    form = Form2->ShowDevicesForm();
    form->Watch->click();
    ASSERT_FALSE(Form2->Button1->isEnabled());
    recorder.messages.clear();
    EXPECT_TRUE(Form2->close());
    EXPECT_EQ(recorder.messages, QStringList{QString::fromUtf8(kWatchEndedByClosing)});
    EXPECT_FALSE(form->isVisible());
}

// A port typed in the window's port box is a row; "Стоп" stops its device
// alone; a failed device's whole reason is read in its row, and it may go
// again while the other is still written; the summary counts both.
TEST_F(DevicesForm, EachRowStopsAloneAndItsReasonIsReadWhole) {
    sim::Options paced;
    paced.line_rate = 9600;
    auto slow = plugged(links[0], paced);
    devices = {PelorusPort(QString::fromStdString(links[1]), QStringLiteral("42"))};  // listed, not there
    StartUp();
    ShowMainWindow();
    Form2->CommandLine = PELORUS_WIFI_PATH;
    form = Form2->ShowDevicesForm();
    ASSERT_EQ(form->Devices->rowCount(), 1);
    form->PortBox->setText(QString::fromStdString(links[0]) + QStringLiteral(" (sim)"));
    form->AddPort->click();
    ASSERT_EQ(form->Devices->rowCount(), 2);
    EXPECT_EQ(cellText(1, kPortColumn).toStdString(), links[0]);
    TempFile file(patternImage(6000, 6), "fw.bin");
    ScopedFileChooser chooser([&](const QString&) { return std::optional<QString>(QString::fromStdString(file.path())); });
    form->ChooseFile->click();
    form->Start->click();

    ASSERT_TRUE(WaitUntil([&] { return cellText(1, kStateColumn) == QStringLiteral("запись"); }, 30000));
    ASSERT_TRUE(WaitUntil([&] { return cellText(0, kStateColumn) == QStringLiteral("ошибка"); }, 30000));
    ASSERT_TRUE(form->Flow().running());
    EXPECT_TRUE(form->StopButton(1)->isEnabled());
    EXPECT_FALSE(form->StopButton(0)->isEnabled());
    EXPECT_TRUE(form->Retry->isEnabled());
    EXPECT_TRUE(cellText(0, kOutcomeColumn).startsWith(QStringLiteral("Ошибка при прошивке 0 Порт ")));
    // The reason wraps in its cell and its row grows to it.
    EXPECT_GT(form->Devices->rowHeight(0), 2 * form->Devices->fontMetrics().height());
    EXPECT_FALSE(form->Summary->isVisible());

    form->StopButton(1)->click();
    ASSERT_TRUE(allEnded());
    EXPECT_EQ(cellText(1, kStateColumn), QStringLiteral("остановлено"));
    EXPECT_EQ(cellText(1, kOutcomeColumn).toStdString(), std::string(kStoppedFirstCopyPartly) + " " + kStoppedRepeat);
    EXPECT_FALSE(holds_both_copies(slow->flash(), patternImage(6000, 6)));
    EXPECT_TRUE(form->Summary->isVisible());
    EXPECT_EQ(form->Summary->text().toStdString(), devices_summary_text(0, 2));
    EXPECT_TRUE(recorder.messages.isEmpty()) << recorder.messages.join("|").toStdString();
}

}  // namespace
