// The flash button end to end: the real main window offscreen, the file
// chooser and the message recorder installed, the simulated device on a
// pseudo-terminal typed into the port box. Raw images (.bin) through the
// ROM loader on the worker thread, packaged images (.rom) through COM and
// the send-and-wait exchange, and the outcomes that end before an update.
#include "link/serialport.h"
#include "loader/espcomm.h"
#include "loader/raw_update.h"
#include "loader/session.h"
#include "kept/command_logs.h"
#include "kept/update_record.h"
#include "loader/flash_verify.h"
#include "ui/CommandRunner.h"
#include "ui/FastUpdateSetting.h"
#include "ui/ModuleCheckSetting.h"
#include "ui/MainForm.h"
#include "ui/platform/OpenDialog.h"
#include "ui/platform/TComboBox.h"
#include "ui/platform/TVaComm.h"
#include "ui_test_support.h"

#include "update/compressed_runs.h"
#include "log_file_parts.h"
#include "program_builds.h"
#include "rom_image.h"
#include "sim/device.h"
#include "stdout_capture.h"
#include "temp_file.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes slice(const Bytes& bytes, size_t offset, size_t size) {
    return Bytes(bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(offset + size));
}

class FlashButton : public WindowsTest {
protected:
    void StartWith(sim::Options options = {}) {
        device = std::make_unique<sim::Device>(options);
        device->start();
        StartUp();
        ShowMainWindow();
        Form2->ComPorts->setEditText(QString::fromStdString(device->slavePath()) + " (sim)");
    }

    // Answers the file dialog with `path` (nothing: cancelled) and counts its uses.
    void Choose(std::optional<std::string> path) {
        // One chooser at a time: each puts back the one before it when it goes.
        chooser.reset();
        chooser = std::make_unique<ScopedFileChooser>([this, path](const QString& filter) {
            ++dialogs;
            filter_seen = filter;
            if (on_dialog) on_dialog();
            return path ? std::optional<QString>(QString::fromStdString(*path)) : std::nullopt;
        });
    }

    // Clicks the button and returns when the command has ended; the log of
    // the raw path is kept out of the test's output.
    void Click() {
        StdoutCapture log;
        QTest::mouseClick(Form2->Button1, Qt::LeftButton);
        log_text = log.text();
    }

    void TearDown() override {
        {
            StdoutCapture quiet;
            espcomm_close();
        }
        chooser.reset();
        // The remembered choices back at their defaults for the next test.
        SetFastUpdateChosen(false);
        SetModuleCheckChosen(false);
        WindowsTest::TearDown();
        if (device) device->stop();
    }

    // Clicks as Click does and returns each text the stage line showed, in
    // turn, but for the one it shows between commands.
    QStringList ClickWatchingTheStage() {
        QStringList seen;
        QTimer watch;
        watch.setInterval(2);
        const QString idle = Form2->Stage->text();
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const QString text = Form2->Stage->text();
            if (!text.isEmpty() && text != idle && (seen.isEmpty() || seen.back() != text)) seen << text;
        });
        watch.start();
        Click();
        watch.stop();
        return seen;
    }

    int requestCount(uint8_t command) const {
        int count = 0;
        for (const sim::Request& r : device->requests()) count += r.command == command;
        return count;
    }

    std::unique_ptr<sim::Device> device;
    std::unique_ptr<ScopedFileChooser> chooser;
    std::function<void()> on_dialog;
    int dialogs = 0;
    QString filter_seen;
    std::string log_text;
};

// A technician types the port's bare path: the whole text is the port.
TEST_F(FlashButton, ABarePortPathTypedByHandIsThePort) {
    StartWith();
    Form2->ComPorts->setEditText(QString::fromStdString(" " + device->slavePath() + " "));
    const Bytes image = patternImage(3000, 9);
    TempFile file(image, "firmware.bin");
    Choose(file.path());
    Click();
    EXPECT_EQ(recorder.messages, QStringList{"Прошивка завершена успешно"});
    EXPECT_TRUE(recorder.errors.isEmpty()) << recorder.errors.join("|").toStdString();
    const Bytes flash = device->flash();
    EXPECT_EQ(slice(flash, 0x001000, image.size()), image);
    EXPECT_EQ(slice(flash, 0x101000, image.size()), image);
}

// "FIRMWARE.BIN" is a raw image as "firmware.bin" is; the next dialog opens
// in its folder, also in a window started later (the folder is a setting).
TEST_F(FlashButton, UpperCaseNamesUpdateAndTheDialogOpensInTheLastFolder) {
    StartWith();
    const Bytes image = patternImage(3000, 4);
    TempFile file(image, "FIRMWARE.BIN");
    Choose(file.path());
    Click();
    EXPECT_EQ(recorder.messages, QStringList{"Прошивка завершена успешно"});
    EXPECT_EQ(slice(device->flash(), 0x101000, image.size()), image);

    QString opened_in;
    on_dialog = [&] { opened_in = Form2->OpenDialog1.InitialDir; };
    Choose(std::nullopt);
    TOpenDialog later;  // as a window of the next start would read it
    Click();
    EXPECT_FALSE(later.Execute());  // cancelled: the folder is read all the same
    const QString folder = QFileInfo(QString::fromStdString(file.path())).absolutePath();
    EXPECT_EQ(opened_in, folder);
    EXPECT_EQ(later.InitialDir, folder);
}

// The line beside "Погресс:" names the stage and the time left while an
// update runs, and the way of the next one again when it has ended.
TEST_F(FlashButton, TheStageLineFollowsTheUpdate) {
    sim::Options options;
    options.line_rate = 115200;  // slow enough to be seen, fast enough for a test
    StartWith(options);
    // With the check on the module chosen, its stage shows too.
    SetModuleCheckChosen(true);
    TempFile file(patternImage(20000, 3), "firmware.bin");
    Choose(file.path());
    const QStringList seen = ClickWatchingTheStage();
    EXPECT_EQ(recorder.messages, QStringList{"Прошивка завершена успешно"});
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.front(), "Подключение к модулю…");
    const auto any = [&](const QString& begins) {
        return std::any_of(seen.begin(), seen.end(), [&](const QString& t) { return t.startsWith(begins); });
    };
    EXPECT_TRUE(any("Копия 1 из 2 · ")) << seen.join(" | ").toStdString();
    EXPECT_TRUE(any("Копия 2 из 2 · ")) << seen.join(" | ").toStdString();
    EXPECT_TRUE(any("Проверка копий на модуле…")) << seen.join(" | ").toStdString();
    EXPECT_TRUE(seen.filter(QStringLiteral(" · осталось ≈ ")).size() >= 2) << seen.join(" | ").toStdString();
    EXPECT_TRUE(WaitUntil(
        [] { return Form2->Stage->text() == "Прошивка .bin: с проверкой · меню: правый щелчок по «Прошить»"; },
        1000))
        << Form2->Stage->text().toStdString();
}

// Between commands the line says which way the next .bin takes and where
// the menu that chooses it is: as the window starts, as a choice is made in
// the menu, as the menu opens after another window changed one, and after
// an update. The window's layout stays as it is.
TEST_F(FlashButton, TheStageLineSaysTheNextWayBetweenCommands) {
    StartWith();
    const QSize size = Form2->size();
    const QString normal = "Прошивка .bin: обычная · меню: правый щелчок по «Прошить»";
    const QString fast = "Прошивка .bin: быстрая · меню: правый щелчок по «Прошить»";
    EXPECT_EQ(Form2->Stage->text(), normal);
    QAction* choice = Form2->Button1->findChild<QAction*>(QStringLiteral("FastUpdateChoice"));
    ASSERT_NE(choice, nullptr);
    choice->trigger();
    EXPECT_EQ(Form2->Stage->text(), fast);
    Form2->Button1->findChild<QAction*>(QStringLiteral("ModuleCheckChoice"))->trigger();
    EXPECT_EQ(Form2->Stage->text(), fast) << "the fast update checks both copies anyway";
    choice->trigger();
    EXPECT_EQ(Form2->Stage->text(), "Прошивка .bin: с проверкой · меню: правый щелчок по «Прошить»");

    // Another window chooses the fast update: this one says so once its menu opens.
    SetModuleCheckChosen(false);
    SetFastUpdateChosen(true);
    QTimer::singleShot(0, Form2, [] {
        if (QWidget* menu = QApplication::activePopupWidget()) menu->close();
    });
    const QPoint at(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, Form2->Button1->mapToGlobal(at));
    QApplication::sendEvent(Form2->Button1, &event);
    EXPECT_EQ(Form2->Stage->text(), fast);

    TempFile file(patternImage(3000, 5), "firmware.bin");
    Choose(file.path());
    const QStringList seen = ClickWatchingTheStage();
    EXPECT_TRUE(seen.contains("Подключение к модулю…")) << seen.join(" | ").toStdString();
    EXPECT_TRUE(WaitUntil([&] { return Form2->Stage->text() == fast; }, 1000)) << Form2->Stage->text().toStdString();
    // Drawn in the room beside "Погресс:", as wide as the bar's end.
    EXPECT_EQ(Form2->size(), size);
    EXPECT_EQ(Form2->Stage->geometry().right(), Form2->PB_Upload->geometry().right());
}

// Each command's diagnostic log is kept as a file in the state folder, and
// the flash button's menu offers that folder.
TEST_F(FlashButton, TheCommandsLogIsKeptAsAFile) {
    StartWith();
    const std::filesystem::path folder = command_log_folder();
    std::filesystem::remove_all(folder);
    TempFile file(patternImage(3000, 6), "firmware.bin");
    Choose(file.path());
    Click();
    EXPECT_EQ(recorder.messages, QStringList{"Прошивка завершена успешно"});
    std::vector<std::filesystem::path> logs;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) logs.push_back(entry.path());
    ASSERT_EQ(logs.size(), 1u);
    std::ifstream in(logs[0], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The same bytes as on standard output, with the header and the outcome
    // a technician sends around them in the file only.
    const LogFileParts parts = split_log_file(text);
    EXPECT_EQ(parts.body, log_text);
    EXPECT_EQ(log_text.find("# "), std::string::npos);
    EXPECT_NE(parts.header.find("# Порт: " + device->slavePath() + "\r\n"), std::string::npos) << parts.header;
    EXPECT_NE(parts.header.find("# Образ: firmware.bin, 3000 байт, MD5 "), std::string::npos) << parts.header;
    EXPECT_TRUE(parts.outcome.starts_with("# Итог: Прошивка завершена успешно\r\n# Длительность: ")) << parts.outcome;
    EXPECT_NE(text.find("Uploading 3000 bytes from " + file.path() + " to flash at 0x00101000\n"), std::string::npos);
    EXPECT_NE(Form2->Button1->findChild<QAction*>(QStringLiteral("OpenLogFolder")), nullptr);
}

// Every update the button starts gets its row in the record of updates (the
// user's data folder), and the menu offers to open it.
TEST_F(FlashButton, EveryUpdateIsRecorded) {
    StartWith();
    const std::string path = default_record_path();
    std::filesystem::remove(path);
    const Bytes image = patternImage(3000, 7);
    TempFile file(image, "firmware.bin");
    Choose(file.path());
    Click();
    EXPECT_EQ(recorder.messages, QStringList{"Прошивка завершена успешно"});
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(text.starts_with(record_file_start())) << text;
    const std::string row = text.substr(record_file_start().size());
    EXPECT_EQ(std::count(row.begin(), row.end(), '\n'), 1) << row;
    EXPECT_NE(row.find(";" + device->slavePath() + ";;firmware.bin;3000;" + md5_text(md5_of(image.data(), image.size())) +
                       ";обычная;успешно;Прошивка завершена успешно;"),
              std::string::npos)
        << row;
    EXPECT_NE(Form2->Button1->findChild<QAction*>(QStringLiteral("OpenUpdateRecord")), nullptr);
}

TEST_F(FlashButton, RawImageLandsTwiceWhileTheWindowStaysAlive) {
    StartWith();
    const Bytes image = patternImage(20000, 5);
    TempFile file(image, "firmware.bin");
    Choose(file.path());

    // The box comes before the second "WRUN"; the bar is still full then.
    int wrun_at_box = -1;
    int bar_at_box = -1;
    SetShowMessageHandler([&](const QString& text) {
        recorder.messages << text;
        device->waitUntil([&] { return device->countDeviceCommand("WRUN") >= 1; }, std::chrono::seconds(2));
        wrun_at_box = device->countDeviceCommand("WRUN");
        bar_at_box = Form2->PB_Upload->value();
    });
    // A second click and the function keys in the middle of the update start nothing.
    bool busy_seen = false;
    bool key_served = false;
    QTimer::singleShot(300, Form2, [&] {
        busy_seen = Form2->Commands->Busy() && !Form2->Button1->isEnabled();
        Form2->Button1Click(Form2->Button1);
        // F5 goes where the focus is now: the disabled button passed it on to
        // the port list, whose keys the form's key handler serves.
        QWidget* focused = QApplication::focusWidget();
        key_served = focused == Form2->ComPorts || focused == Form2->ComPorts->lineEdit();
        QTest::keyClick(focused ? focused : Form2, Qt::Key_F5);
    });
    QSignalSpy settings(Form2->Button3, &QPushButton::clicked);
    TickWatch watch;
    Click();

    EXPECT_EQ(filter_seen, "Прошивки (*.rom *.bin)");
    EXPECT_EQ(recorder.messages, QStringList{"Прошивка завершена успешно"});
    EXPECT_TRUE(recorder.errors.isEmpty()) << recorder.errors.join("|").toStdString();
    EXPECT_EQ(wrun_at_box, 1);
    EXPECT_EQ(bar_at_box, Form2->PB_Upload->maximum());
    EXPECT_TRUE(device->waitUntil([&] { return device->countDeviceCommand("WRUN") == 2; }, std::chrono::seconds(2)));
    const Bytes flash = device->flash();
    EXPECT_EQ(slice(flash, 0x001000, image.size()), image);
    EXPECT_EQ(slice(flash, 0x101000, image.size()), image);

    EXPECT_EQ(Form2->PB_Upload->value(), 0);
    EXPECT_TRUE(busy_seen);
    EXPECT_TRUE(key_served);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(settings.count(), 0);
    EXPECT_FALSE(Form2->Commands->Busy());
    EXPECT_TRUE(Form2->Button1->isEnabled());
    EXPECT_FALSE(Form2->COM->Active());
    EXPECT_EQ(serialport_is_connected(), 0);
    // The timer on this thread went on ticking; a hang would show here.
    EXPECT_GT(watch.ticks(), 20);
    EXPECT_LT(watch.longest(), 1000);
}

// Folders and files named in Russian, with spaces, as technicians name them.
TEST_F(FlashButton, CyrillicAndSpacesInThePathOfEitherKindOfImage) {
    StartWith();
    const Bytes image = patternImage(6000, 8);
    const Bytes payload = patternImage(600, 9);
    TempFile bin(image, "Прошивки модуля/новая прошивка v2.bin");
    TempFile rom(romImage({}, payload), "Прошивки модуля/пакет для устройства.rom");

    Choose(bin.path());
    Click();
    EXPECT_NE(log_text.find("Uploading 6000 bytes from " + bin.path() + " to flash at 0x00101000\n"), std::string::npos)
        << log_text;
    Choose(rom.path());
    Click();

    EXPECT_EQ(recorder.messages, (QStringList{"Прошивка завершена успешно", "Прошивка завершена успешно "}));
    EXPECT_TRUE(recorder.errors.isEmpty()) << recorder.errors.join("|").toStdString();
    const Bytes flash = device->flash();
    EXPECT_EQ(slice(flash, 0x001000, image.size()), image);
    EXPECT_EQ(slice(flash, 0x101000, image.size()), image);
    EXPECT_EQ(device->packages(), romBlocks(romImage({}, payload)));
}

TEST_F(FlashButton, ASilentModuleIsNamedAsTheReason) {
    sim::Options options;
    options.faults.silent_loader = true;
    StartWith(options);
    TempFile file(patternImage(100, 2), "firmware.bin");
    Choose(file.path());
    Click();
    EXPECT_EQ(recorder.messages, QStringList{"Ошибка при прошивке 0\nМодуль Wi-Fi не ответил на подключение: устройство на связи, но модуль молчит. Отключите устройство от USB, подключите снова и повторите; если не поможет, модуль не установлен или неисправен."});
}

TEST_F(FlashButton, AFailedFirstCopyStopsThereAndKeepsTheBar) {
    sim::Options options;
    options.faults.error_on_block = 3;
    StartWith(options);
    TempFile file(patternImage(8 * 1024, 2), "firmware.bin");
    Choose(file.path());
    Click();

    EXPECT_EQ(recorder.messages, QStringList{"Ошибка при прошивке 0\nМодуль Wi-Fi отказался записать блок 4 из 8 "
                                             "первой копии. Повторите прошивку; если отказ повторяется, флеш-память модуля неисправна."});
    // Blocks 0 to 2 went through before the loader refused block 3.
    EXPECT_EQ(Form2->PB_Upload->value(), 3);
    int begins = 0;
    for (const sim::Request& r : device->requests()) begins += r.command == FLASH_DOWNLOAD_BEGIN;
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(device->countDeviceCommand("WRUN"), 0);
    EXPECT_EQ(serialport_is_connected(), 0);
    EXPECT_TRUE(Form2->Button1->isEnabled());
}

// With the check on the module chosen, a copy that does not hold what was
// written is a failure that names it, with the bar left full.
TEST_F(FlashButton, ACorruptedCopyIsCaughtAndNamed) {
    sim::Options options;
    options.faults.corrupt_flash_at = 0x101000 + 100;
    StartWith(options);
    SetModuleCheckChosen(true);
    TempFile file(patternImage(3000, 2), "firmware.bin");
    Choose(file.path());
    Click();

    EXPECT_EQ(recorder.messages, QStringList{"Проверка прошивки не прошла: вторая копия не совпадает"});
    EXPECT_EQ(Form2->PB_Upload->value(), Form2->PB_Upload->maximum());
    int finishes = 0;
    for (const sim::Request& r : device->requests()) finishes += r.command == RAM_DOWNLOAD_FINISH;
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(device->countDeviceCommand("WRUN"), 0);
    EXPECT_EQ(serialport_is_connected(), 0);
    EXPECT_TRUE(Form2->Button1->isEnabled());
}

// The fast update is a checked entry of the flash button's context menu,
// remembered between runs; the window's layout stays as it is. Chosen, a raw
// image goes over the line once and the module makes the second copy; a
// copy that does not hold is named.
TEST_F(FlashButton, TheFastUpdateIsChosenInTheButtonsMenu) {
    sim::Options options;
    options.fill_flash = 0x33;
    StartWith(options);
    const QSize size = Form2->size();
    QAction* choice = Form2->Button1->findChild<QAction*>(QStringLiteral("FastUpdateChoice"));
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->text(), QString::fromUtf8(kFastUpdateChoice));
    EXPECT_EQ(Form2->Button1->contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_FALSE(choice->isChecked());  // the normal update is the default
    choice->trigger();
    EXPECT_TRUE(FastUpdateChosen());
    EXPECT_EQ(Form2->size(), size);

    const Bytes image = patternImage(9000, 4);
    TempFile file(image, "firmware.bin");
    Choose(file.path());
    Click();
    EXPECT_EQ(recorder.messages,
              QStringList{"Прошивка завершена успешно\nПо линии передано секторов: 3 из 3; вторую копию модуль "
                          "записал сам, обе копии проверены."});
    const Bytes flash = device->flash();
    EXPECT_EQ(slice(flash, 0x001000, image.size()), image);
    EXPECT_EQ(slice(flash, 0x101000, image.size()), image);
    int blocks = 0, programs = 0;
    for (const sim::Request& r : device->requests()) {
        blocks += r.command == FLASH_DOWNLOAD_DATA;
        programs += r.command == RAM_DOWNLOAD_FINISH;
    }
    EXPECT_EQ(blocks, 9);    // one copy over the line
    EXPECT_EQ(programs, 2);  // the sector hasher and the flash copier
    EXPECT_EQ(Form2->PB_Upload->value(), 0);
    EXPECT_TRUE(device->waitUntil([&] { return device->countDeviceCommand("WRUN") == 2; }, std::chrono::seconds(2)));

    choice->trigger();
    EXPECT_FALSE(FastUpdateChosen());
}

// Chosen, the fast update of a next release whose last release lies beside
// it, the module holding that one in both copies: the difference goes over
// the line, the stage line names it while it does, and the message's second
// line says what it cost.
TEST_F(FlashButton, TheFastUpdateSendsTheDifferenceFromAReleaseBesideTheImage) {
    sim::Options options;
    options.line_rate = 115200;  // slow enough for the stage line to be seen
    StartWith(options);
    const Bytes last = program_build(160, 0, false), next = program_build(160, 700, true);
    ASSERT_TRUE(device->writeFlash(0x001000, last));
    ASSERT_TRUE(device->writeFlash(0x101000, last));
    TempFile file(next, "wifi-1.5.bin");
    const std::filesystem::path beside = std::filesystem::path(file.path()).parent_path() / "wifi-1.4.bin";
    {
        std::ofstream out(beside, std::ios::binary);
        out.write(reinterpret_cast<const char*>(last.data()), static_cast<std::streamsize>(last.size()));
    }
    SetFastUpdateChosen(true);
    Choose(file.path());
    const QStringList seen = ClickWatchingTheStage();
    ASSERT_EQ(recorder.messages.size(), 1) << recorder.messages.join("|").toStdString();
    const QRegularExpressionMatch said =
        QRegularExpression(QStringLiteral("^Прошивка завершена успешно\nРазность от wifi-1\\.4\\.bin: по линии передано "
                                          "(\\d+) байта? за \\d+,\\d с \\(вся прошивка заняла \\d+,\\d с\\); вторую "
                                          "копию модуль записал сам, обе копии проверены\\.$"))
            .match(recorder.messages[0]);
    ASSERT_TRUE(said.hasMatch()) << recorder.messages[0].toStdString();
    EXPECT_EQ(said.captured(1).toULongLong(), compress_difference(next, last, 0x001000).stream.size());
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                            [](const QString& t) { return t.startsWith(QStringLiteral("Разность от wifi-1.4.bin… · ")); }))
        << seen.join(" | ").toStdString();
    // Before it, the comparison with what the module holds shows how far it has come.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const QString& t) {
        return QRegularExpression(QStringLiteral("^Сравнение с тем, что хранит модуль… · \\d+ %$")).match(t).hasMatch();
    })) << seen.join(" | ").toStdString();
    const Bytes flash = device->flash();
    EXPECT_EQ(slice(flash, 0x001000, next.size()), next);
    EXPECT_EQ(slice(flash, 0x101000, next.size()), next);
}

// The flash button's context menu: its entries, in order, with the ticks it
// shows. The menu is opened as a right click opens it and closed again.
struct MenuSeen {
    QStringList texts;
    QList<bool> ticks;
};

MenuSeen OpenTheButtonsMenu() {
    MenuSeen seen;
    // Runs inside the menu's own event loop, once it is up.
    QTimer::singleShot(0, Form2, [&seen] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* action : menu->actions()) {
            seen.texts << action->text();
            seen.ticks << action->isChecked();
        }
        menu->close();
    });
    const QPoint at(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, Form2->Button1->mapToGlobal(at));
    QApplication::sendEvent(Form2->Button1, &event);
    return seen;
}

// Two remembered choices, both off at first; each tick is read when the menu
// opens, so it shows what another running window chose last (which is what
// the button then does), and a choice made in the menu is stored at once.
TEST_F(FlashButton, TheButtonsMenuShowsBothChoicesAsStoredWhenItOpens) {
    StartWith();
    // The two choices, then the module's entries, the log folder's, the
    // record's and the several-devices window's, which have no tick.
    const QStringList entries = {QString::fromUtf8(kFastUpdateChoice), QString::fromUtf8(kModuleCheckChoice),
                                 QStringLiteral("Что записано в модуле…"), QStringLiteral("Сохранить прошивку модуля…"),
                                 QStringLiteral("Вернуть прежнюю прошивку"),
                                 QStringLiteral("Открыть папку журналов обмена"), QStringLiteral("Открыть учёт прошивок"),
                                 QStringLiteral("Прошить все подключённые…")};
    MenuSeen seen = OpenTheButtonsMenu();
    EXPECT_EQ(seen.texts, entries);
    EXPECT_EQ(seen.ticks, (QList<bool>{false, false, false, false, false, false, false, false}));

    // Another window changes both.
    SetFastUpdateChosen(true);
    SetModuleCheckChosen(true);
    seen = OpenTheButtonsMenu();
    EXPECT_EQ(seen.ticks, (QList<bool>{true, true, false, false, false, false, false, false}));
    SetFastUpdateChosen(false);
    seen = OpenTheButtonsMenu();
    EXPECT_EQ(seen.ticks, (QList<bool>{false, true, false, false, false, false, false, false}));

    // Unticked in this window, the check is off for the next update.
    Form2->Button1->findChild<QAction*>(QStringLiteral("ModuleCheckChoice"))->trigger();
    EXPECT_FALSE(ModuleCheckChosen());
    EXPECT_FALSE(FastUpdateChosen());
}

// A module that takes a program into RAM and never answers from it (its ROM
// differs from the published symbol table): with the check off (the default)
// the update is the plain one, a success with "WRUN" twice; with the check
// on, the box says the copies were written but not checked, and the module
// is still sent back to its firmware twice.
TEST_F(FlashButton, AModuleThatRunsNoProgramFromRam) {
    sim::Options options;
    options.fill_flash = 0x5A;
    options.faults.programs_never_run = true;
    StartWith(options);
    const Bytes image = patternImage(7000, 6);
    TempFile file(image, "firmware.bin");
    Choose(file.path());
    int wrun_at_box = -1;
    SetShowMessageHandler([&](const QString& text) {
        recorder.messages << text;
        device->waitUntil([&] { return device->countDeviceCommand("WRUN") % 2 == 1; }, std::chrono::seconds(2));
        wrun_at_box = device->countDeviceCommand("WRUN");
    });

    Click();
    EXPECT_EQ(recorder.messages, QStringList{"Прошивка завершена успешно"});
    EXPECT_EQ(wrun_at_box, 1);
    EXPECT_TRUE(device->waitUntil([&] { return device->countDeviceCommand("WRUN") == 2; }, std::chrono::seconds(2)));
    EXPECT_EQ(requestCount(RAM_DOWNLOAD_BEGIN), 0);
    EXPECT_EQ(Form2->PB_Upload->value(), 0);

    Form2->Button1->findChild<QAction*>(QStringLiteral("ModuleCheckChoice"))->trigger();
    ASSERT_TRUE(ModuleCheckChosen());
    Click();
    EXPECT_EQ(recorder.messages,
              (QStringList{"Прошивка завершена успешно", QString::fromUtf8(kRawUpdateWrittenNotVerified)}));
    EXPECT_EQ(wrun_at_box, 3);
    EXPECT_TRUE(device->waitUntil([&] { return device->countDeviceCommand("WRUN") == 4; }, std::chrono::seconds(2)));
    EXPECT_EQ(requestCount(RAM_DOWNLOAD_FINISH), 1);
    EXPECT_EQ(Form2->PB_Upload->value(), 0);

    EXPECT_TRUE(recorder.errors.isEmpty()) << recorder.errors.join("|").toStdString();
    const Bytes flash = device->flash();
    EXPECT_EQ(slice(flash, 0x001000, image.size()), image);
    EXPECT_EQ(slice(flash, 0x101000, image.size()), image);
    EXPECT_EQ(serialport_is_connected(), 0);
    EXPECT_TRUE(Form2->Button1->isEnabled());
}

TEST_F(FlashButton, ARefusedRawImageLeavesTheBarAtZero) {
    StartWith();
    TempFile file(Bytes{}, "empty.bin");
    Choose(file.path());
    Form2->PB_Upload->setValue(40);
    Click();
    EXPECT_EQ(recorder.messages, QStringList{"Файл прошивки пуст"});
    EXPECT_EQ(Form2->PB_Upload->value(), 0);
    EXPECT_TRUE(device->received().empty());
}

// What ends the command before any update.
struct EarlyCase {
    const char* name;
    const char* port_text;  // "<sim>" stands for the simulator's path
    const char* file;       // made in a temporary folder; "" the dialog is cancelled; "-" names no file
    bool dialog_shown;
    QStringList messages;
    bool error_box;
    int bar_after;  // the bar is set to 40 before the click
};

class FlashButtonEarly : public FlashButton, public testing::WithParamInterface<EarlyCase> {};

TEST_P(FlashButtonEarly, EndsWithoutAnUpdate) {
    const EarlyCase& c = GetParam();
    StartWith();
    if (QString(c.port_text) != "<sim>") Form2->ComPorts->setEditText(c.port_text);
    std::unique_ptr<TempFile> file;
    if (std::string(c.file) == "-")
        Choose(std::string("/nonexistent/pelorus/firmware.bin"));
    else if (*c.file)
        file = std::make_unique<TempFile>(patternImage(1024), c.file), Choose(file->path());
    else
        Choose(std::nullopt);
    Form2->PB_Upload->setValue(40);
    Click();

    EXPECT_EQ(dialogs, c.dialog_shown ? 1 : 0);
    EXPECT_EQ(recorder.messages, c.messages);
    EXPECT_EQ(recorder.errors.size(), c.error_box ? 1 : 0) << recorder.errors.join("|").toStdString();
    EXPECT_EQ(Form2->PB_Upload->value(), c.bar_after);
    EXPECT_FALSE(Form2->COM->Active());
    EXPECT_TRUE(device->received().empty());
    EXPECT_FALSE(Form2->Commands->Busy());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlashButtonEarly,
    testing::Values(EarlyCase{"OtherName",
                              "<sim>",
                              "notes.txt",
                              true,
                              {"Файл «notes.txt» не прошивка: выберите файл .bin (образ модуля) или .rom (пакет для "
                               "устройства)"},
                              false,
                              40},
                    EarlyCase{"Cancelled", "<sim>", "", true, {}, false, 0},
                    EarlyCase{"MissingFile", "<sim>", "-", true, {"Файл не найден\n/nonexistent/pelorus/firmware.bin"}, false, 40},
                    EarlyCase{"EmptyPortEntry", "", "firmware.bin", false, {}, true, 40},
                    EarlyCase{"AbsentTypedPort", "ttyPELORUS9", "firmware.bin", false, {}, true, 40}),
    [](const testing::TestParamInfo<EarlyCase>& info) { return std::string(info.param.name); });

}  // namespace
