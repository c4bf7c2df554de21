/*
 * Words the messages about the record, and through told_ limits the warning to one for each
 * FlashRecord, whichever tell is called.
 */
#include "flow/window/flash_record.h"

#include "flow/window/window_side.h"

std::string flash_record_problem_text(const std::string& problem) {
    return problem + "\nПрошивка идёт как обычно, но в журнал прошивок не записывается. Закройте файл в другой "
                     "программе или освободите место; это сообщение больше не появится до перезапуска программы.";
}

void FlashRecord::tell(WindowSide& window, const std::string& problem) {
    tell([&window](const std::string& text) { window.show_message(text); }, problem);
}

void FlashRecord::tell(const std::function<void(const std::string& text)>& show, const std::string& problem) {
    // An empty problem leaves told_ alone, so a later real one is still told.
    if (told_ || problem.empty()) return;
    // Set before `show`, so a call arriving while the message is open stays silent.
    told_ = true;
    show(flash_record_problem_text(problem));
}

std::string record_opening_failed_text(const std::string& path) {
    return "Журнал прошивок не открылся: нет программы для файлов CSV.\nОн находится здесь: " + path;
}
