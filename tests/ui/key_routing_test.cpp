// F1 and F5 reach the hidden buttons from the form, Button1 and the port
// list, whatever modifier is held; other keys do nothing. The keys are sent
// to the widget that has the keyboard focus, as a user's would be.
#include "ui/MainForm.h"
#include "ui/platform/TComboBox.h"
#include "ui_test_support.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

enum class Focus { Form, Button1, ComPorts };

struct KeyCase {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int terminalClicks;  // Button2
    int settingsClicks;  // Button3
};

const KeyCase kKeys[] = {
    {Qt::Key_F1, Qt::NoModifier, 1, 0},
    {Qt::Key_F1, Qt::ControlModifier, 1, 0},
    {Qt::Key_F1, Qt::ShiftModifier, 1, 0},
    {Qt::Key_F1, Qt::AltModifier, 1, 0},
    {Qt::Key_F5, Qt::NoModifier, 0, 1},
    {Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier, 0, 1},
    {Qt::Key_F2, Qt::NoModifier, 0, 0},
    {Qt::Key_F6, Qt::NoModifier, 0, 0},
    {Qt::Key_F12, Qt::ShiftModifier, 0, 0},
    {Qt::Key_A, Qt::NoModifier, 0, 0},
    {Qt::Key_Escape, Qt::NoModifier, 0, 0},
};

class KeyRouting : public WindowsTest, public testing::WithParamInterface<Focus> {
protected:
    TemporaryWorkingDirectory cwd;  // F1 writes its capture there

    QWidget* Focused() {
        switch (GetParam()) {
        case Focus::Form: return Form2;
        case Focus::Button1: return Form2->Button1;
        case Focus::ComPorts: return Form2->ComPorts;
        }
        return nullptr;
    }
};

TEST_P(KeyRouting, FunctionKeysClickTheHiddenButtons) {
    // A port that does not exist: every F1 ends with the component's error.
    devices = {PelorusPort("ttyPelorusMissing", "1")};
    StartUp();
    ShowMainWindow();
    int f1 = 0;
    for (const KeyCase& c : kKeys) {
        f1 += c.terminalClicks;
        SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
        Focused()->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), Focused());
        QSignalSpy terminal(Form2->Button2, &QPushButton::clicked);
        QSignalSpy settings(Form2->Button3, &QPushButton::clicked);

        QTest::keyClick(QApplication::focusWidget(), c.key, c.modifiers);

        EXPECT_EQ(terminal.count(), c.terminalClicks);
        EXPECT_EQ(settings.count(), c.settingsClicks);
    }
    EXPECT_EQ(recorder.errors.size(), f1);
}

INSTANTIATE_TEST_SUITE_P(From, KeyRouting, testing::Values(Focus::Form, Focus::Button1, Focus::ComPorts),
                         [](const testing::TestParamInfo<Focus>& info) {
                             switch (info.param) {
                             case Focus::Form: return std::string("Form");
                             case Focus::Button1: return std::string("Button1");
                             case Focus::ComPorts: return std::string("ComPorts");
                             }
                             return std::string();
                         });

TEST_F(WindowsTest, KeysTypedIntoThePortListStillReachTheList) {
    StartUp();
    ShowMainWindow();
    Form2->ComPorts->setFocus();
    Form2->ComPorts->setEditText(QString());
    QTest::keyClicks(QApplication::focusWidget(), "ttyACM3 (x");
    EXPECT_EQ(Form2->ComPorts->currentText(), "ttyACM3 (x");
    EXPECT_EQ(Form2->SelectedPortName(), "ttyACM3");
}

}  // namespace
