#include "cli/update_recording.h"

#include <CLI/App.hpp>
#include <cstdio>

#include "cli/command.h"

void add_record_options(CLI::App& command, RecordChoice& choice) {
    command.add_option("--record", choice.file,
                       "журнал прошивок: файл CSV (\";\", UTF-8), в который каждое\n"
                       "обновление добавляет строку: время, порт, серийный номер,\n"
                       "образ (имя, размер, MD5), способ, итог, сообщение, секунды.\n"
                       "По умолчанию " +
                           default_record_path())
        ->type_name("FILE");
    command.add_flag("--no-record", choice.none, "не вести журнал прошивок");
}

std::optional<UpdateRecord> open_update_record(const RecordChoice& choice, bool& refused) {
    refused = false;
    if (choice.none) {
        if (!choice.file.empty()) throw UsageError("--record и --no-record вместе не указываются");
        return std::nullopt;
    }
    if (choice.file == "-") throw UsageError("--record ведёт журнал в файле; укажите файл, не \"-\"");
    UpdateRecord record(choice.file.empty() ? default_record_path() : choice.file);
    const std::string problem = record.problem();
    if (problem.empty()) return record;
    std::fprintf(stderr,
                 "%s\nНи одно устройство не тронуто. Закройте файл в другой программе, укажите другой "
                 "(--record ФАЙЛ) или запустите без журнала (--no-record).\n",
                 problem.c_str());
    refused = true;
    return std::nullopt;
}

void write_record_row(const UpdateRecord& record, const UpdateRecordRow& row) {
    const std::string problem = record.append(row);
    if (!problem.empty()) std::fprintf(stderr, "%s\n", problem.c_str());
    std::fflush(stderr);
}
