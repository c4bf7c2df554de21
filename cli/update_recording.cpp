/*
 * Turns the --record and --no-record options into an optional update record and reports its
 * notices. A command declares the options with add_record_options, then opens the record once
 * before its work and calls write_record_row for each row. Opening and appending share one filter
 * of notices, so a text told at the opening is not told again by a later row.
 */
#include "cli/update_recording.h"

#include <CLI/App.hpp>
#include <cstdio>

#include "cli/command.h"

namespace {

// Made at the first call and kept until the process ends; a filter per record would forget what
// was told.
RecordNotices& notices() {
    static RecordNotices told;
    return told;
}

}  // namespace

void add_record_options(CLI::App& command, RecordChoice& choice) {
    command.add_option("--record", choice.file,
                       "учёт прошивок: файл CSV (\";\", UTF-8), в который каждое\n"
                       "обновление добавляет строку: время, порт, серийный номер,\n"
                       "образ (имя, размер, MD5), способ, итог, сообщение, секунды.\n"
                       "Если файл занят (открыт в таблице), строки ждут рядом в\n"
                       "FILE.pending и добавляются, как только он освободится.\n"
                       "По умолчанию " +
                           default_record_path())
        ->type_name("FILE");
    command.add_flag("--no-record", choice.none, "не вести учёт прошивок");
}

std::optional<UpdateRecord> open_update_record(const RecordChoice& choice) {
    if (choice.none) {
        if (!choice.file.empty()) throw UsageError("--record и --no-record вместе не указываются");
        return std::nullopt;
    }
    if (choice.file == "-") throw UsageError("--record ведёт учёт в файле; укажите файл, не \"-\"");
    UpdateRecord record(choice.file.empty() ? default_record_path() : choice.file);
    // prepare() runs before the record is handed out, so it comes ahead of the caller's first
    // append.
    const std::string notice = notices().once(record.prepare().notice);
    if (!notice.empty()) {
        std::fprintf(stderr, "%s\n", notice.c_str());
        std::fflush(stderr);
    }
    return record;
}

std::string write_record_row(const UpdateRecord& record, const UpdateRecordRow& row) {
    return notices().once(record.append(row).notice);
}
