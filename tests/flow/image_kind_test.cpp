// Which update a file name gets, and what any other file is answered with.
#include "update/image_kind.h"

#include <gtest/gtest.h>

namespace {

// The last extension alone decides, letter case aside: "fw.bin.txt" is Other because .bin does not
// end it, ".bin" is Raw with nothing before the dot, and "bin" is Other for want of the dot.
TEST(ImageKind, TheEndOfTheNameInAnyCase) {
    const struct {
        const char* path;
        ImageKind kind;
    } cases[] = {
        {"fw.bin", ImageKind::Raw},
        {"/home/t/FW.BIN", ImageKind::Raw},
        {"Прошивка.Bin", ImageKind::Raw},
        {".bin", ImageKind::Raw},
        {"pkg.rom", ImageKind::Packaged},
        {"C:\\images\\PKG.ROM", ImageKind::Packaged},
        {"fw.bin.txt", ImageKind::Other},
        {"fw.bi", ImageKind::Other},
        {"fwbin", ImageKind::Other},
        {"bin", ImageKind::Other},
        {"", ImageKind::Other},
        {"fw.b\xC4\xB1n", ImageKind::Other},  // a dotless i is no "i"
    };
    for (const auto& c : cases) EXPECT_EQ(image_kind(c.path), c.kind) << c.path;
}

TEST(ImageKind, AnotherFileIsNamedWithoutItsFolder) {
    EXPECT_EQ(not_an_image_message("/home/t/Загрузки/notes.txt"),
              "Файл «notes.txt» не прошивка: выберите файл .bin (образ модуля) или .rom (пакет для устройства)");
    // A backslash has to end a folder name as well, so this path is cut to fw.hex just as the
    // slashed one above is cut to notes.txt.
    EXPECT_EQ(not_an_image_message("C:\\fw\\fw.hex"),
              "Файл «fw.hex» не прошивка: выберите файл .bin (образ модуля) или .rom (пакет для устройства)");
}

}  // namespace
