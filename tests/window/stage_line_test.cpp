// The line beside the main window's bar: a command's stage as it comes, and
// between commands the way the next .bin takes and where its menu is.
#include "window/stage_line.h"

#include <gtest/gtest.h>

namespace {

TEST(StageLine, SaysTheNextWayAndWhereTheMenuIsBetweenCommands) {
    const struct {
        UpdateChoices choices;
        const char* stage;
        const char* line;
    } cases[] = {
        {{false, false}, "", "Прошивка .bin: обычная · меню: правый щелчок по «Прошить»"},
        {{false, true}, "", "Прошивка .bin: с проверкой · меню: правый щелчок по «Прошить»"},
        // The fast update checks both copies whatever the check's choice.
        {{true, false}, "", "Прошивка .bin: быстрая · меню: правый щелчок по «Прошить»"},
        {{true, true}, "", "Прошивка .bin: быстрая · меню: правый щелчок по «Прошить»"},
        {{true, false}, "Копия 1 из 2 · 37 % · осталось ≈ 12 мин", "Копия 1 из 2 · 37 % · осталось ≈ 12 мин"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stage_line_text(c.stage, c.choices), c.line) << c.choices.fast << c.choices.module_check << c.stage;
}

}  // namespace
