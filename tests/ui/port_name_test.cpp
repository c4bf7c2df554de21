// The port name taken from the port list's text, read through the real
// combo box of the main window, and its narrow form for the loader client.
#include "ui/MainForm.h"
#include "ui/PortName.h"
#include "ui/platform/TComboBox.h"
#include "ui_test_support.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
    const char* text;
    const char* name;
};

class SelectedPortNameTable : public WindowsTest, public testing::WithParamInterface<NameCase> {};

TEST_P(SelectedPortNameTable, TakesTheTextBeforeTheFirstBlankParenthesisOrTheWholeTypedName) {
    StartUp();
    const NameCase& c = GetParam();
    Form2->ComPorts->setEditText(QString::fromUtf8(c.text));
    EXPECT_EQ(Form2->SelectedPortName(), QString::fromUtf8(c.name));
    EXPECT_EQ(PortNameFromText(QString::fromUtf8(c.text)), QString::fromUtf8(c.name));
}

INSTANTIATE_TEST_SUITE_P(Cases, SelectedPortNameTable,
                         testing::Values(NameCase{"COM7 (SN: 1024)", "COM7"},
                                         NameCase{"COM7 (a) (b)", "COM7"},
                                         // Typed by hand: the whole name, blanks around it dropped.
                                         NameCase{"COM7", "COM7"},
                                         NameCase{"ttyACM0", "ttyACM0"},
                                         NameCase{"  /dev/ttyACM0 \t", "/dev/ttyACM0"},
                                         NameCase{"   ", ""},
                                         NameCase{" (x", ""},
                                         NameCase{"", ""},
                                         NameCase{"COM7(SN: 1)", "COM7(SN: 1)"},
                                         NameCase{"порт 1", "порт 1"},
                                         NameCase{"/dev/pts/3 (sim)", "/dev/pts/3"},
                                         NameCase{"ttyACM0  (SN: 1)", "ttyACM0 "}));

TEST_F(WindowsTest, SelectedPortNameFollowsThePickedEntry) {
    devices = {PelorusPort("ttyACM0", "1"), PelorusPort("ttyACM1", "2")};
    StartUp();
    EXPECT_EQ(Form2->SelectedPortName(), "ttyACM0");
    Form2->ComPorts->setCurrentIndex(1);
    EXPECT_EQ(Form2->SelectedPortName(), "ttyACM1");
}

struct NarrowCase {
    const char* name;
    std::string narrow;
};

class NarrowPortNameTable : public testing::TestWithParam<NarrowCase> {};

TEST_P(NarrowPortNameTable, ConvertsWholeCharactersWithinTheLength) {
    const NarrowCase& c = GetParam();
    const QString name = QString::fromUtf8(c.name);
    const std::string narrow = NarrowPortName(name);
    EXPECT_EQ(narrow, c.narrow);
    EXPECT_LE(narrow.size(), static_cast<size_t>(name.size()));
    // The buffer the loader keeps ends with its zero byte right after the text.
    EXPECT_EQ(narrow.c_str()[narrow.size()], '\0');
}

INSTANTIATE_TEST_SUITE_P(Cases, NarrowPortNameTable,
                         testing::Values(NarrowCase{"", std::string()},
                                         NarrowCase{"COM7", "COM7"},
                                         NarrowCase{"/dev/pts/3", "/dev/pts/3"},
                                         // Two bytes per letter: only what fits the length.
                                         NarrowCase{"порт", "по"},
                                         NarrowCase{"ab\xC3\xA9", "ab"}));

}  // namespace
