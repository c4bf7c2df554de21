// The settings window: its layout and grid, "OK", and the text that "Write"
// composes from the rows as they stand, edits included.
#include "ui/MainForm.h"
#include "ui/Unit3.h"
#include "ui/platform/TValueListEditor.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Pairs = std::vector<std::pair<const char*, const char*>>;

void fill(const Pairs& pairs) {
    Form3->ValueListEditor1->ClearStrings();
    for (const auto& [key, value] : pairs)
        Form3->ValueListEditor1->InsertRow(QString::fromUtf8(key), QString::fromUtf8(value), true);
}

QString written() {
    MessageRecorder recorder;
    QTest::mouseClick(Form3->Button2, Qt::LeftButton);
    return recorder.messages.size() == 1 ? recorder.messages.front() : QStringLiteral("<%1 messages>").arg(recorder.messages.size());
}

TEST_F(WindowsTest, SettingsWindowLayoutAndGrid) {
    StartUp();
    // Owned by the main window: above it, no task-bar entry of its own.
    EXPECT_EQ(Form3->parentWidget(), Form2);
    EXPECT_TRUE(Form3->isWindow());
    EXPECT_EQ(Form3->windowTitle(), "Config");
    EXPECT_EQ(Form3->size(), QSize(550, 489));

    TValueListEditor* grid = Form3->ValueListEditor1;
    EXPECT_EQ(grid->geometry(), QRect(2, 6, 545, 441));
    EXPECT_EQ(Form3->Button1->geometry(), QRect(2, 456, 75, 25));
    EXPECT_EQ(Form3->Button1->text(), "OK");
    EXPECT_EQ(Form3->Button2->geometry(), QRect(472, 456, 75, 25));
    EXPECT_EQ(Form3->Button2->text(), "Write");
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), "Key");
    EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), "Value");
    EXPECT_EQ(grid->columnWidth(0), 243);

    // No pairs: one empty row below the title row.
    EXPECT_EQ(grid->PairCount(), 0);
    EXPECT_EQ(grid->RowCount(), 2);
    EXPECT_EQ(grid->Cells(0, 1), "");

    fill({{"ssid", "home"}, {"channel", "6"}});
    EXPECT_EQ(grid->RowCount(), 3);
    EXPECT_EQ(grid->Cells(0, 1), "ssid");
    EXPECT_EQ(grid->Cells(1, 2), "6");
    // Not appended: above the current row.
    grid->setCurrentCell(1, 1);
    grid->InsertRow("mid", "x", false);
    EXPECT_EQ(grid->Cells(0, 2), "mid");
    EXPECT_EQ(grid->Cells(0, 3), "channel");
    fill({{"ssid", "home"}, {"channel", "6"}});
    // Keys cannot be edited, values can.
    EXPECT_FALSE(grid->item(0, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(grid->item(0, 1)->flags() & Qt::ItemIsEditable);

    // Tab goes from the grid to "OK" to "Write" and back.
    Form3->show();
    Form3->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form3));
    grid->setFocus();
    for (QWidget* next : {static_cast<QWidget*>(Form3->Button1), static_cast<QWidget*>(Form3->Button2),
                          static_cast<QWidget*>(grid)}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }

    // The controls keep their place and size when the window is resized.
    Form3->resize(700, 600);
    EXPECT_EQ(grid->geometry(), QRect(2, 6, 545, 441));
    EXPECT_EQ(Form3->Button2->geometry(), QRect(472, 456, 75, 25));

    QTest::mouseClick(Form3->Button1, Qt::LeftButton);
    EXPECT_FALSE(Form3->isVisible());
    EXPECT_EQ(grid->RowCount(), 3);  // the rows stay until the next readout
}

struct WriteCase {
    const char* name;
    Pairs pairs;
    const char* text;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class SettingsWrite : public WindowsTest, public testing::WithParamInterface<WriteCase> {};

TEST_P(SettingsWrite, ShowsTheComposedText) {
    StartUp();
    fill(GetParam().pairs);
    EXPECT_EQ(written(), QString::fromUtf8(GetParam().text));
    // "Write" changes nothing.
    EXPECT_EQ(Form3->ValueListEditor1->PairCount(), static_cast<int>(GetParam().pairs.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SettingsWrite,
    testing::Values(WriteCase{"SsidAndChannel", {{"ssid", "home"}, {"channel", "6"}}, R"({"ssid":"home","channel":6})"},
                    WriteCase{"IntegerTest",
                              {{"a", "007"}, {"b", "-5"}, {"c", "1.5"}, {"d", "true"}, {"e", "2147483648"}},
                              R"({"a":"007","b":-5,"c":"1.5","d":"true","e":"2147483648"})"},
                    WriteCase{"EmptyValue", {{"k", ""}}, R"({"k":""})"},
                    WriteCase{"NoPairs", {}, R"({"":""})"},
                    WriteCase{"Cyrillic", {{"Сеть", "Дом"}, {"канал", "٣"}}, R"({"Сеть":"Дом","канал":"٣"})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowsTest, WriteTakesAValueEditedInTheGrid) {
    StartUp();
    fill({{"ssid", "home"}, {"channel", "6"}});
    Form3->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form3));
    TValueListEditor* grid = Form3->ValueListEditor1;
    grid->setFocus();
    grid->setCurrentCell(1, 1);
    QTest::keyClick(grid, Qt::Key_F2);
    auto* editor = grid->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "11");
    // The click moves the focus to the button, which ends the edit.
    EXPECT_EQ(written(), R"({"ssid":"home","channel":11})");
    EXPECT_EQ(grid->Cells(1, 2), "11");

    // Typing on a key changes nothing.
    grid->setFocus();
    grid->setCurrentCell(0, 0);
    QTest::keyClick(grid, Qt::Key_F2);
    QTest::keyClicks(QApplication::focusWidget(), "xyz");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(grid->Cells(0, 1), "ssid");
}

}  // namespace
