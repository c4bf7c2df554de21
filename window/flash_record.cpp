/*
 * Connects the update record to the window: rows go in through append, whose text the caller later
 * passes to tell, while reading works on a copy. Opening makes that copy first, then hands it to
 * the given opener; a failure at either step ends in one message that names the record's path.
 */
#include "window/flash_record.h"

#include "window/record_copy.h"
#include "window/window_side.h"

std::string FlashRecord::append(const UpdateRecordRow& row) { return notices_.once(record_.append(row).notice); }

void FlashRecord::tell(WindowSide& window, const std::string& notice) {
    if (!notice.empty()) window.show_message(notice);
}

std::string FlashRecord::reading_copy(std::string& problem) const { return make_record_copy(record_, problem); }

void open_update_record(WindowSide& window, const FlashRecord& record,
                        const std::function<bool(const std::string& file)>& open_file) {
    std::string problem;
    const std::string copy = record.reading_copy(problem);
    // An empty path means no copy was made: open_file is not called and problem says why.
    if (copy.empty())
        window.show_message(record_copy_failed_text(record.path(), problem));
    else if (!open_file(copy))
        window.show_message(record_opening_failed_text(record.path(), copy));
}

std::string record_opening_failed_text(const std::string& path, const std::string& copy) {
    return "Учёт прошивок не открылся: нет программы для файлов CSV.\nКопия для чтения: " + copy +
           "\nСам учёт находится здесь: " + path;
}

std::string record_copy_failed_text(const std::string& path, const std::string& problem) {
    return "Копию учёта прошивок для чтения сделать не удалось: " + problem + "\nСам учёт находится здесь: " + path;
}
