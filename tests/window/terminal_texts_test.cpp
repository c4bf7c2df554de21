// The terminal's messages with their values in place.
#include "terminal/terminal_texts.h"

#include <gtest/gtest.h>

namespace {

TEST(TerminalTexts, ValuesGoInTheirPlacesAndStayAsTheyAre) {
    EXPECT_EQ(terminal_capture_failed_text("/home/t/diag.txt", "Нет места на устройстве"),
              "Не удаётся записать файл /home/t/diag.txt: Нет места на устройстве\n"
              "Терминал работает без записи в файл.");
    // A file name that holds a place mark is not filled again.
    EXPECT_EQ(terminal_capture_failed_text("a%2b%1", "why"),
              "Не удаётся записать файл a%2b%1: why\nТерминал работает без записи в файл.");
    EXPECT_EQ(terminal_device_lost_text("/dev/pelorus-1024"),
              "Устройство на порту /dev/pelorus-1024 отключилось: терминал закрыл порт.\n"
              "Подключите устройство и нажмите F1 ещё раз.");
}

}  // namespace
