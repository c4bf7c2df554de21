// The application shell: errors thrown by handlers are shown and the program
// goes on; the message-box and file-dialog seams; the priority request.
#include "ui/MainForm.h"
#include "ui/QtTranslations.h"
#include "ui/Unit3.h"
#include "ui/platform/TValueListEditor.h"
#include "ui/platform/Errors.h"
#include "ui/platform/Guarded.h"
#include "ui/platform/OpenDialog.h"
#include "ui/platform/Priority.h"
#include "ui/platform/TComboBox.h"
#include "link/port_open_failure.h"
#include "stdout_capture.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTranslator>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <stdexcept>

namespace {

// An object whose event handler throws what it is given.
class Thrower : public QObject {
public:
    explicit Thrower(std::function<void()> raise) : raise_(std::move(raise)) {}
    int handled = 0;

protected:
    bool event(QEvent* e) override {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        ++handled;
        raise_();
        return true;
    }

private:
    std::function<void()> raise_;
};

struct ThrowCase {
    const char* title;
    std::function<void()> raise;
    QString shown;
};

class ThrownErrors : public testing::TestWithParam<ThrowCase> {};

TEST_P(ThrownErrors, AreCaughtAndShownWithTheirText) {
    MessageRecorder recorder;
    Thrower thrower(GetParam().raise);

    QEvent sent(QEvent::User);
    QCoreApplication::sendEvent(&thrower, &sent);
    // Posted events come through the message loop itself.
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    ASSERT_TRUE(WaitUntil([&] { return thrower.handled == 2; }));

    EXPECT_EQ(recorder.errors, QStringList({GetParam().shown, GetParam().shown}));
    EXPECT_TRUE(recorder.messages.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThrownErrors,
    testing::Values(
        ThrowCase{"component error",
                  [] { throw EComError(QStringLiteral("Cannot open port \"ttyACM9\": no such device")); },
                  QStringLiteral("Cannot open port \"ttyACM9\": no such device")},
        ThrowCase{"conversion error", [] { throw EConvertError(QStringLiteral("'x' is not a valid integer value")); },
                  QStringLiteral("'x' is not a valid integer value")},
        ThrowCase{"standard library error", [] { throw std::out_of_range("Ошибка: вне диапазона"); },
                  QStringLiteral("Ошибка: вне диапазона")},
        ThrowCase{"not an error object", [] { throw 42; }, QString()}),
    [](const testing::TestParamInfo<ThrowCase>& info) {
        std::string name;
        for (const char* p = info.param.title; *p; ++p)
            name += *p == ' ' ? '_' : *p;
        return name;
    });

TEST_F(WindowsTest, AClickHandlerThatThrowsLeavesTheWindowUsable) {
    StartUp();
    ShowMainWindow();
    // No port entry: the flash command's port check throws the component's error.
    ASSERT_EQ(Form2->ComPorts->currentText(), "");
    const QString error = QStringLiteral(
        "Порт не выбран: выберите порт устройства в списке «COM Порт:» или введите его имя, например ttyACM0.");

    QTest::mouseClick(Form2->Button1, Qt::LeftButton);
    EXPECT_EQ(recorder.errors, QStringList{error});
    EXPECT_TRUE(Form2->isVisible());
    EXPECT_FALSE(Form2->Button1->isDown());
    EXPECT_TRUE(Form2->Button1->isEnabled());

    // The same button works again, and so does the keyboard.
    QTest::mouseClick(Form2->Button1, Qt::LeftButton);
    EXPECT_EQ(recorder.errors, (QStringList{error, error}));
    Form2->Button1->setFocus();
    QTest::keyClick(Form2->Button1, Qt::Key_Space);
    EXPECT_EQ(recorder.errors.size(), 3);
}

// No port in the box: the flash button, F1 and F5 each say that none was
// chosen, not that a port named "" did not open.
TEST_F(WindowsTest, NoPortChosenIsSaidSoByEveryCommand) {
    StartUp();
    ShowMainWindow();
    ASSERT_EQ(Form2->ComPorts->currentText(), "");
    const QString none = QString::fromStdString(no_port_chosen_text());
    ASSERT_TRUE(none.startsWith(QStringLiteral("Порт не выбран: "))) << none.toStdString();
    // The port check and F1 throw the component's error; F5's readout shows
    // its failure.
    const std::vector<std::pair<std::function<void()>, QStringList*>> commands = {
        {[] { QTest::mouseClick(Form2->Button1, Qt::LeftButton); }, &recorder.errors},
        {[] { QTest::keyClick(Form2->Button1, Qt::Key_F1); }, &recorder.errors},
        {[] { QTest::keyClick(Form2->Button1, Qt::Key_F5); }, &recorder.failures},
    };
    for (size_t i = 0; i < commands.size(); ++i) {
        const auto& [command, told] = commands[i];
        told->clear();
        command();
        EXPECT_TRUE(WaitUntil([&] { return !told->isEmpty(); })) << "command " << i;
        EXPECT_EQ(*told, QStringList{none}) << "command " << i << ": " << recorder.messages.join(" | ").toStdString()
                                            << " | " << recorder.errors.join(" | ").toStdString();
    }
}

TEST(ShowMessageSeam, TheInnermostRecorderGetsTheTextsUntilItEnds) {
    MessageRecorder outer;
    {
        MessageRecorder inner;
        ShowMessage(QStringLiteral("Прошивка завершена успешно "));
        ShowException(QStringLiteral("boom"));
        EXPECT_EQ(inner.messages, QStringList{"Прошивка завершена успешно "});
        EXPECT_EQ(inner.errors, QStringList{"boom"});
    }
    ShowMessage(QStringLiteral("Файл не найден"));
    EXPECT_EQ(outer.messages, QStringList{"Файл не найден"});
    EXPECT_TRUE(outer.errors.isEmpty());
}

struct ChooserCase {
    std::optional<QString> answer;
    bool chosen;
    QString fileName;
};

class OpenDialogSeam : public testing::TestWithParam<ChooserCase> {};

TEST_P(OpenDialogSeam, ExecuteReportsTheChoice) {
    const ChooserCase& c = GetParam();
    QString askedFilter;
    ScopedFileChooser chooser([&](const QString& filter) {
        askedFilter = filter;
        return c.answer;
    });
    TOpenDialog dialog;
    dialog.FileName = QStringLiteral("/earlier/choice.bin");
    EXPECT_EQ(dialog.Execute(), c.chosen);
    EXPECT_EQ(dialog.FileName, c.fileName);
    EXPECT_EQ(askedFilter, "Прошивки (*.rom *.bin)");
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenDialogSeam,
                         testing::Values(ChooserCase{QStringLiteral("/tmp/fw.rom"), true, "/tmp/fw.rom"},
                                         ChooserCase{QStringLiteral("/tmp/новая.bin"), true, "/tmp/новая.bin"},
                                         ChooserCase{std::nullopt, false, "/earlier/choice.bin"}));

// Qt's own texts (buttons, the file dialog) read Russian as the window's do;
// the captions of our own controls stay as they are.
TEST_F(WindowsTest, QtsOwnTextsAreRussian) {
    StartUp();
    QTranslator* translator = LoadQtTranslations(App());
    ASSERT_NE(translator, nullptr) << "qtbase_ru not found (package qt6-translations-l10n)";
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), "Отмена");
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const QList<QPushButton*> dialog_buttons = dialog.findChildren<QPushButton*>();
    QStringList texts;
    for (const QPushButton* b : dialog_buttons) texts << b->text();
    EXPECT_TRUE(texts.contains("&Открыть") || texts.contains("Открыть")) << texts.join("|").toStdString();
    EXPECT_EQ(Form2->Button1->text(), "Прошить");
    QCoreApplication::removeTranslator(translator);
    delete translator;
}

// What a real box (no recorder) showed: the format of its text label and
// the text. The box is closed as soon as it is up.
struct Shown {
    bool seen = false;
    Qt::TextFormat format = Qt::AutoText;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

Shown ShownInARealBox(const std::function<void()>& action) {
    const MessageHandler message = SetShowMessageHandler({});
    const MessageHandler error = SetShowExceptionHandler({});
    Shown shown;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        shown = {true, label ? label->textFormat() : box->textFormat(), box->text(), box->icon()};
        box->accept();
        poll.stop();
    });
    poll.start();
    action();
    SetShowMessageHandler(message);
    SetShowExceptionHandler(error);
    return shown;
}

// Text that comes from the device, a file or the user is shown as it
// stands: markup in it is not rendered, in either kind of box.
TEST_F(WindowsTest, BoxesShowOutsideTextAsPlainText) {
    StartUp();
    ShowMainWindow();
    Form3->ValueListEditor1->ClearStrings();
    Form3->ValueListEditor1->InsertRow("name", "<b>x</b>", true);
    const Shown written = ShownInARealBox([] { QTest::mouseClick(Form3->Button2, Qt::LeftButton); });
    EXPECT_TRUE(written.seen);
    EXPECT_EQ(written.format, Qt::PlainText);
    EXPECT_EQ(written.text, R"({"name":"<b>x</b>"})");

    // A port typed by the user, named by the component's error in the error box.
    Form2->ComPorts->setEditText("/dev/<i>pelorus</i> (sim)");
    const Shown error = ShownInARealBox([] { QTest::mouseClick(Form2->Button1, Qt::LeftButton); });
    EXPECT_TRUE(error.seen);
    EXPECT_EQ(error.format, Qt::PlainText);
    EXPECT_TRUE(error.text.contains("/dev/<i>pelorus</i>")) << error.text.toStdString();
}

// A message that says something went wrong has the error icon, as the port's
// errors always had; a success has none.
TEST_F(WindowsTest, FailureBoxesShowTheErrorIcon) {
    StartUp();
    ShowMainWindow();
    const Shown failure = ShownInARealBox([] { ShowFailure(QStringLiteral("Файл не найден\n/tmp/fw.bin")); });
    EXPECT_TRUE(failure.seen);
    EXPECT_EQ(failure.icon, QMessageBox::Critical);
    const Shown success = ShownInARealBox([] { ShowMessage(QStringLiteral("Прошивка завершена успешно")); });
    EXPECT_TRUE(success.seen);
    EXPECT_EQ(success.icon, QMessageBox::NoIcon);
    // Through the window: F5 on a port that is not there.
    Form2->ComPorts->setEditText("/dev/pelorus-absent");
    const Shown readout = ShownInARealBox([] {
        StdoutCapture quiet;
        Form2->Button1->setFocus();
        QTest::keyClick(Form2->Button1, Qt::Key_F5);
    });
    EXPECT_TRUE(readout.seen);
    EXPECT_EQ(readout.icon, QMessageBox::Critical) << readout.text.toStdString();
}

TEST(Priority, RaisesNoFurtherThanTheBoundAndNeverToRealTime) {
    errno = 0;
    const int before = getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    RequestRaisedPriority();
    const int after = getpriority(PRIO_PROCESS, 0);
    EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
    if (before <= kRaisedNiceValue)
        EXPECT_EQ(after, before);  // never lowered
    else
        EXPECT_TRUE(after == kRaisedNiceValue || after == before) << before << " -> " << after;
}

}  // namespace
