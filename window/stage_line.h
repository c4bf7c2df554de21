// The line beside the main window's bar, the same in both windows. While a
// command shows its stage there (an update's, the settings readout's) it
// says that; the rest of the time it says which way the next update of a
// raw image (.bin) takes, chosen in the flash button's menu, and how that
// menu is reached: the window's layout has no room for more, and the menu
// cannot be seen until it is opened.
#pragma once

#include <string>

// The choices of the flash button's menu that decide an update's way.
struct UpdateChoices {
    bool fast = false;          // "Быстрая прошивка"
    bool module_check = false;  // "Проверять прошивку на модуле" (the fast update always checks)
};

// "Прошивка .bin: быстрая · меню: правый щелчок по «Прошить»".
std::string idle_stage_text(const UpdateChoices& choices);

// What the line shows for `stage` ("" when the command has nothing to say).
std::string stage_line_text(const std::string& stage, const UpdateChoices& choices);
