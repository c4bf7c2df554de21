/*
 * Declares the port option and checks the port and image arguments for the commands that take
 * them. Misuse throws UsageError, while a file that is not there is logged, printed and returned
 * as false.
 */
#include "cli/image_argument.h"

#include <CLI/App.hpp>
#include <cstdio>

#include "cli/command.h"
#include "texts/flash_texts.h"
#include "update/image_kind.h"
#include "link/log_record.h"
#include "link/utf8_path.h"

void add_port_option(CLI::App& command, std::vector<std::string>& ports) {
    // One value per occurrence keeps --port from swallowing what follows: "--port A fw.bin --port
    // B" collects A and B and leaves fw.bin to a positional argument.
    command
        .add_option("-p,--port", ports, kPortOptionHelp)
        ->type_name("PORT")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

bool image_file_given(const std::string& port, const std::string& file) {
    if (port.empty()) throw UsageError("не указан порт (--port ПОРТ)");
    if (file.empty()) throw UsageError("не указан файл образа");
    FileFacts facts;
    if (!utf8_file_facts(file, facts) || !facts.regular) {
        const std::string message = file_not_found_message(file);
        log_record_message(message);
        std::fprintf(stderr, "%s\n", message.c_str());
        return false;
    }
    return true;
}

bool raw_image_given(const std::string& port, const std::string& file, const std::string& why) {
    // Existence is checked before the kind, so a missing "fw.txt" is reported as not found, not as
    // a wrong suffix.
    if (!image_file_given(port, file)) return false;
    if (image_kind(file) != ImageKind::Raw) throw UsageError(why + " только образы .bin: имя файла должно оканчиваться на \".bin\"");
    return true;
}
