// F5 end to end: the real windows offscreen, the simulated device on a
// pseudo-terminal typed into the port box. The readout runs on the worker
// while the window stays alive, fills the settings window from the stored
// object, and every failure leaves the rows alone with one message.
#include "link/serialport.h"
#include "loader/espcomm.h"
#include "loader/session.h"
#include "settings/settings_readout.h"
#include "ui/CommandRunner.h"
#include "ui/MainForm.h"
#include "ui/Unit3.h"
#include "ui/platform/TComboBox.h"
#include "ui/platform/TVaComm.h"
#include "ui/platform/TValueListEditor.h"
#include "ui_test_support.h"

#include "sim/device.h"
#include "stdout_capture.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Rows = std::vector<std::pair<QString, QString>>;

Rows gridRows() {
    Rows rows;
    const TValueListEditor* grid = Form3->ValueListEditor1;
    for (int i = 1; i <= grid->PairCount(); ++i) rows.emplace_back(grid->Cells(0, i), grid->Cells(1, i));
    return rows;
}

class SettingsReadoutWindow : public WindowsTest {
protected:
    void StartWith(sim::Options options = {}) {
        device = std::make_unique<sim::Device>(options);
        device->start();
        StartUp();
        ShowMainWindow();
        Form2->ComPorts->setEditText(QString::fromStdString(device->slavePath()) + " (sim)");
    }

    // F5 on the flash button; returns when the readout has ended.
    void PressF5() {
        StdoutCapture log;
        Form2->Button1->setFocus();
        QTest::keyClick(Form2->Button1, Qt::Key_F5);
        log_text = log.text();
    }

    void ExpectSessionClosedAndPortFree() {
        EXPECT_FALSE(Form2->Commands->Busy());
        EXPECT_EQ(espcomm_settings.session_open, 0);
        EXPECT_EQ(serialport_is_connected(), 0);
        const int fd = ::open(device->slavePath().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        ::close(fd);
    }

    void TearDown() override {
        {
            StdoutCapture quiet;
            espcomm_close();
        }
        WindowsTest::TearDown();
        if (device) device->stop();
    }

    std::unique_ptr<sim::Device> device;
    std::string log_text;
};

TEST_F(SettingsReadoutWindow, F5ShowsTheStoredSettingsWhileTheWindowStaysAlive) {
    sim::Options options;
    options.settings_json =
        R"({"ssid":"home","channel":6,"ssid":"guest","rate":1.50,"opt":{"a":[1]},"on":true,"n\"ame":"Дом\u00e9"})";
    options.faults.response_delay_ms = 100;  // a readout that lasts
    StartWith(options);

    // In the middle of the readout: busy, and F5, F1 and the flash button start nothing.
    bool busy_seen = false;
    QTimer::singleShot(200, Form2, [&] {
        busy_seen = Form2->Commands->Busy() && !Form2->Button1->isEnabled();
        // The keys go to the port list, whose keys the form's key handler
        // serves: the disabled button has passed the focus on to it.
        QTest::keyClick(Form2->ComPorts, Qt::Key_F5);
        QTest::keyClick(Form2->ComPorts, Qt::Key_F1);
        Form2->Button3Click(Form2->Button3);
    });
    QSignalSpy settings_clicks(Form2->Button3, &QPushButton::clicked);
    QSignalSpy terminal_clicks(Form2->Button2, &QPushButton::clicked);
    TickWatch watch;
    PressF5();

    EXPECT_TRUE(recorder.messages.isEmpty()) << recorder.messages.join("|").toStdString();
    EXPECT_TRUE(recorder.errors.isEmpty()) << recorder.errors.join("|").toStdString();
    EXPECT_TRUE(Form3->isVisible());
    const Rows expected = {{"ssid", "home"}, {"channel", "6"}, {"ssid", "guest"}, {"rate", "1.50"},
                           {"opt", ""},      {"on", ""},       {"n\"ame", "Домé"}};
    EXPECT_EQ(gridRows(), expected);

    EXPECT_TRUE(busy_seen);
    // Only the F5 that started the readout clicked; F1 clicked nothing.
    EXPECT_EQ(settings_clicks.count(), 1);
    EXPECT_EQ(terminal_clicks.count(), 0);
    EXPECT_EQ(device->countDeviceCommand("WPRG"), 1);
    // No "WRUN", and COM was not touched.
    EXPECT_EQ(device->countDeviceCommand("WRUN"), 0);
    EXPECT_FALSE(Form2->COM->Active());
    ExpectSessionClosedAndPortFree();
    EXPECT_TRUE(Form2->Button1->isEnabled());
    // The timer on this thread went on ticking; a hang would show here.
    EXPECT_GT(watch.ticks(), 20);
    EXPECT_LT(watch.longest(), 1000);
}

TEST_F(SettingsReadoutWindow, ASecondReadoutReplacesTheRowsEditsIncluded) {
    sim::Options first;
    first.settings_json = R"({"a":"1","b":"2"})";
    StartWith(first);
    PressF5();
    ASSERT_EQ(gridRows(), (Rows{{"a", "1"}, {"b", "2"}}));
    Form3->ValueListEditor1->item(0, 1)->setText("edited");
    QTest::mouseClick(Form3->Button1, Qt::LeftButton);  // OK hides
    ASSERT_FALSE(Form3->isVisible());

    sim::Options second;
    second.settings_json = R"({"c":3})";
    sim::Device other(second);
    other.start();
    Form2->ComPorts->setEditText(QString::fromStdString(other.slavePath()) + " (sim)");
    PressF5();
    EXPECT_TRUE(Form3->isVisible());
    EXPECT_EQ(gridRows(), (Rows{{"c", "3"}}));
    EXPECT_TRUE(recorder.messages.isEmpty());

    // Write composes from the new rows.
    QTest::mouseClick(Form3->Button2, Qt::LeftButton);
    EXPECT_EQ(recorder.messages, QStringList{R"({"c":3})"});
}

TEST_F(SettingsReadoutWindow, AnEmptyObjectShowsOneEmptyRow) {
    sim::Options options;
    options.settings_json = "{}";
    StartWith(options);
    Form3->ValueListEditor1->InsertRow("old", "row", true);
    PressF5();
    EXPECT_TRUE(Form3->isVisible());
    EXPECT_EQ(Form3->ValueListEditor1->PairCount(), 0);
    EXPECT_EQ(Form3->ValueListEditor1->RowCount(), 2);
    EXPECT_EQ(Form3->ValueListEditor1->Cells(0, 1), "");
    EXPECT_TRUE(recorder.messages.isEmpty());
}

struct FailureCase {
    const char* name;
    std::string stored;
    sim::Faults faults;
    enum Port { Device, HeldByCom, Empty } port;
    const char* message;
    // The start of the line after the message, "{port}" for the port's
    // path; empty: no second line.
    std::string reason = "";
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

sim::Faults cutReply() {
    sim::Faults f;
    f.cut_program_frame = 200;
    return f;
}

sim::Faults ramUploadUnanswered() {
    sim::Faults f;
    f.drop_response = 3;  // sync, attach, RAM begin
    return f;
}

const FailureCase kFailures[] = {
    {"NotJson", "ssid=home", {}, FailureCase::Device, kSettingsNotAnObject},
    {"JsonArray", R"([{"ssid":"home"}])", {}, FailureCase::Device, kSettingsNotAnObject},
    {"ReplyCutShort", R"({"ssid":"home"})", cutReply(), FailureCase::Device, kSettingsReplyCut},
    {"NoAnswer", R"({"ssid":"home"})", ramUploadUnanswered(), FailureCase::Device, kSettingsNoAnswer},
    // The holder is named: this process, through the component.
    {"PortHeldByCom", R"({"ssid":"home"})", {}, FailureCase::HeldByCom, "",
     "Порт {port} занят другой программой: "},
    {"NoPortChosen", R"({"ssid":"home"})", {}, FailureCase::Empty,
     "Порт не выбран: выберите порт устройства в списке «COM Порт:» или введите его имя, например ttyACM0."},
};

class SettingsReadoutFailure : public SettingsReadoutWindow, public testing::WithParamInterface<FailureCase> {};

TEST_P(SettingsReadoutFailure, KeepsTheRowsAndSaysWhyOnce) {
    const FailureCase& c = GetParam();
    sim::Options options;
    options.settings_json = c.stored;
    options.faults = c.faults;
    StartWith(options);
    Form3->ValueListEditor1->InsertRow("old", "kept", true);
    if (c.port == FailureCase::HeldByCom) {
        Form2->COM->SetDeviceName(QString::fromStdString(device->slavePath()));
        Form2->COM->Open();
    }
    if (c.port == FailureCase::Empty) Form2->ComPorts->setEditText("");

    PressF5();

    ASSERT_EQ(recorder.messages.size(), 1) << recorder.messages.join("|").toStdString();
    if (c.reason.empty()) {
        EXPECT_EQ(recorder.messages[0], QString::fromUtf8(c.message));
    } else {
        QString reason = QString::fromStdString(c.reason);
        reason.replace("{port}", QString::fromStdString(device->slavePath()));
        // A port that did not open has its own text alone.
        const QString message = QString::fromUtf8(c.message);
        EXPECT_TRUE(recorder.messages[0].startsWith(message.isEmpty() ? reason : message + "\n" + reason))
            << recorder.messages[0].toStdString();
    }
    EXPECT_TRUE(recorder.errors.isEmpty()) << recorder.errors.join("|").toStdString();
    EXPECT_FALSE(Form3->isVisible());
    EXPECT_EQ(gridRows(), (Rows{{"old", "kept"}}));
    if (c.port == FailureCase::HeldByCom) {
        // The readout leaves COM as it was.
        EXPECT_TRUE(Form2->COM->Active());
        EXPECT_TRUE(device->received().empty());
        Form2->COM->Close();
    }
    ExpectSessionClosedAndPortFree();
}

INSTANTIATE_TEST_SUITE_P(Outcomes, SettingsReadoutFailure, testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
