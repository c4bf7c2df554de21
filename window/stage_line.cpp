/*
 * Picks the line's words from the stage or the choices.
 */
#include "window/stage_line.h"

std::string idle_stage_text(const UpdateChoices& choices) {
    // With both choices set, fast wins: "быстрая".
    const char* way = choices.fast ? "быстрая" : choices.module_check ? "с проверкой" : "обычная";
    return std::string("Прошивка .bin: ") + way + " · меню: правый щелчок по «Прошить»";
}

std::string stage_line_text(const std::string& stage, const UpdateChoices& choices) {
    return stage.empty() ? idle_stage_text(choices) : stage;
}
