/*
 * Turns the argument list into a ProgramOptions and holds the help text. parseProgramOptions looks
 * each name up in three tables, for flags, texts and numbers, whose entries write straight into
 * the result; numbers pass through parseInt with the range from their row. Parsing stops at the
 * first bad argument, with the reason in error and the earlier arguments already applied, so a
 * caller has to look at error before using the rest. Options that are not given keep the defaults
 * of Options and Faults.
 */
#include "sim/program_options.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>

namespace sim {

namespace {

// Decimal, or hexadecimal after "0x".
bool parseInt(const std::string& text, int minimum, int maximum, int& out) {
    // The base is chosen here rather than by strtol, which would read a leading zero as octal if
    // left to detect it: "010" is 10, "0x10" is 16.
    const bool hex = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0;
    const std::string digits = hex ? text.substr(2) : text;
    // strtol would skip leading blanks and take a sign, so the first character must be a digit: "
    // 5", "+5" and "-1" are refused. The cast is needed because isxdigit is undefined for negative
    // char values.
    if (digits.empty() || !std::isxdigit(static_cast<unsigned char>(digits[0]))) return false;
    // strtol sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(digits.c_str(), &end, hex ? 16 : 10);
    // The whole text must be used up: "12ab" stops at 'a'. A decimal "ff" passes the digit test
    // above, but strtol converts nothing and leaves end at the first 'f', so it fails here too.
    // The range test also makes the cast to int lossless, and out stays untouched on every
    // refusal.
    if (errno != 0 || *end != '\0' || value < minimum || value > maximum) return false;
    out = static_cast<int>(value);
    return true;
}

}  // namespace

std::string programUsage() {
    // Kept by hand beside the tables in parseProgramOptions: a new option needs an entry in both.
    // The defaults quoted here (40, 8, 2500) repeat kRealisticSectorEraseMs and the initial values
    // in Faults, and have to change with them.
    return "Usage: pelorus-sim [options]\n"
           "Simulates a Pelorus device (its controller and the Wi-Fi module's ROM loader) on a\n"
           "pseudo-terminal. Prints the terminal's path as the first line of standard output and\n"
           "serves until SIGTERM or SIGINT. Numbers are decimal, or hexadecimal after 0x.\n"
           "\n"
           "  --settings JSON          text of the settings sector at 0x3F9000 (a zero byte follows)\n"
           "  --load-flash FILE        flash contents at start, from offset 0\n"
           "  --save-flash FILE        write the whole 4 MiB flash to FILE on exit\n"
           "  --save-packages FILE     write the received package blocks, concatenated, on exit\n"
           "  --line-rate BAUD         take the time a line at BAUD needs (0: as fast as possible)\n"
           "  --sector-erase-ms MS     time the erase of one 4 KiB sector takes (default: 40 with a\n"
           "                           line rate, else 0)\n"
           "  --fill-flash BYTE        every flash byte starts with BYTE (0-255 or 0x00-0xFF), before\n"
           "                           --load-flash and --settings\n"
           "  --link PATH              a symbolic link PATH to the terminal, removed when the device\n"
           "                           is unplugged or stops (as udev names a device)\n"
           "  --verbose                report every event on standard error\n"
           "\n"
           "Faults:\n"
           "  --silent-loader          the ROM loader never answers\n"
           "  --drop-response K        no response to the K-th loader request (from 1)\n"
           "  --error-on-block N       flash block N (from 0) is answered with the error flag\n"
           "  --wrong-echo-on K        the response to the K-th loader request echoes another command\n"
           "  --no-ask-from-frame N    no \"ASK106\" from package frame N on (\"PROG\" is frame 0)\n"
           "  --split-ask              \"ASK106\" in two writes\n"
           "  --sync-answers N         answers to a sync request (normally 8) ...\n"
           "  --short-sync-requests K  ... for the first K sync requests (default: all)\n"
           "  --response-delay MS      delay before each loader response\n"
           "  --cut-program-frame N    a frame sent by a program from RAM stops after N bytes\n"
           "  --corrupt-flash-at N     one bit flips at flash offset N once the block\n"
           "                           that wrote it has been acknowledged\n"
           "  --corrupt-copy-at N      one bit flips at flash offset N once a program in RAM has\n"
           "                           written it (SPIWrite), as a copy that does not hold\n"
           "  --weak-read-at N         the byte at flash offset N reads right and with one bit flipped\n"
           "                           in turn, by programs in RAM (SPIRead), right first\n"
           "  --programs-never-run     programs loaded into RAM are acknowledged but never answer\n"
           "                           (a module whose ROM differs from the one they were made for)\n"
           "  --never-run-program K    only the K-th program loaded into RAM (from 1) never answers\n"
           "  --corrupt-program-byte K the K-th byte a program in RAM reads from the line has a bit flipped\n"
           "  --drop-program-answer K  the K-th frame a program in RAM sends in answer to the line is lost\n"
           "  --hang-up-after-bytes N  once N bytes came from the tool, unplug: the terminal hangs up,\n"
           "                           the link goes, the files are saved and the program exits\n"
           "  --hang-up-after-program-bytes N  the same once programs in RAM have read N bytes\n"
           "  --silent-after-bytes N   from the N-th byte from the tool on, send nothing more\n"
           "  --late-answer-after-bytes N  the first answer from the N-th byte on goes out late ...\n"
           "  --late-answer-ms MS      ... by MS (default 2500, past the tool's 2000 ms time-out)\n"
           "  --help                   this text\n";
}

ProgramOptions parseProgramOptions(const std::vector<std::string>& args) {
    ProgramOptions result;
    Options& o = result.device;
    Faults& f = o.faults;

    // The lambdas here and the pointers in the next two tables refer to result, so the tables must
    // not outlive this call.
    const std::map<std::string, std::function<void()>> flags{
        {"--help", [&] { result.help = true; }},
        {"-h", [&] { result.help = true; }},
        {"--verbose", [&] { o.verbose = true; }},
        {"--silent-loader", [&] { f.silent_loader = true; }},
        {"--split-ask", [&] { f.split_ask = true; }},
        {"--programs-never-run", [&] { f.programs_never_run = true; }},
    };
    const std::map<std::string, std::string*> texts{
        {"--settings", &o.settings_json},
        {"--save-flash", &result.save_flash},
        {"--save-packages", &result.save_packages},
        {"--load-flash", &result.load_flash},
        {"--link", &o.link_path},
    };
    struct Number {
        int* target;
        int minimum;
        int maximum;
    };
    // Where a field has a value meaning "off" or "default" outside its useful range, the minimum
    // here leaves it out, unlike in checkOptions: --drop-response starts at 1, though the field
    // may be 0, and --sector-erase-ms at 0, though it may be -1. Leaving the option out is the way
    // to get that value.
    const std::map<std::string, Number> numbers{
        {"--line-rate", {&o.line_rate, 0, kMaxLineRate}},
        {"--sector-erase-ms", {&o.sector_erase_ms, 0, kMaxSectorEraseMs}},
        {"--fill-flash", {&o.fill_flash, 0, 255}},
        {"--drop-response", {&f.drop_response, 1, kMaxRequestIndex}},
        {"--error-on-block", {&f.error_on_block, 0, kMaxBlockIndex}},
        {"--wrong-echo-on", {&f.wrong_echo_on, 1, kMaxRequestIndex}},
        {"--no-ask-from-frame", {&f.no_ask_from_frame, 0, kMaxRequestIndex}},
        {"--sync-answers", {&f.sync_answers, 0, kMaxSyncAnswers}},
        {"--short-sync-requests", {&f.short_sync_requests, 0, kMaxRequestIndex}},
        {"--response-delay", {&f.response_delay_ms, 0, kMaxResponseDelayMs}},
        {"--cut-program-frame", {&f.cut_program_frame, 0, kMaxRequestIndex}},
        {"--corrupt-flash-at", {&f.corrupt_flash_at, 0, kMaxFlashOffset}},
        {"--corrupt-copy-at", {&f.corrupt_copy_at, 0, kMaxFlashOffset}},
        {"--weak-read-at", {&f.weak_read_at, 0, kMaxFlashOffset}},
        {"--hang-up-after-bytes", {&f.hang_up_after_bytes, 0, kMaxByteCount}},
        {"--never-run-program", {&f.never_run_program, 1, kMaxRequestIndex}},
        {"--corrupt-program-byte", {&f.corrupt_program_byte, 1, kMaxByteCount}},
        {"--drop-program-answer", {&f.drop_program_answer, 1, kMaxRequestIndex}},
        {"--hang-up-after-program-bytes", {&f.hang_up_after_program_bytes, 0, kMaxByteCount}},
        {"--silent-after-bytes", {&f.silent_after_bytes, 0, kMaxByteCount}},
        {"--late-answer-after-bytes", {&f.late_answer_after_bytes, 0, kMaxByteCount}},
        {"--late-answer-ms", {&f.late_answer_ms, 0, kMaxResponseDelayMs}},
    };

    // A repeated option overwrites the earlier one, so the last value counts. --help does not end
    // the loop: a bad argument after it still sets error.
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool inline_value = false;
        // Only the first '=' splits, so later ones stay in the value: "--settings=a=b" gives
        // "--settings" and "a=b". Names without a leading "--" are not split, which makes "-h=1"
        // an unknown option.
        if (size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            // Kept apart from value, since "--link=" gives an empty value that must not be
            // replaced by the next argument.
            inline_value = true;
        }
        if (auto flag = flags.find(name); flag != flags.end()) {
            if (inline_value) {
                result.error = name + " takes no value";
                return result;
            }
            flag->second();
            continue;
        }
        // Checked before a value is fetched, so an unknown name at the end of the list is reported
        // as unknown and not as lacking a value.
        const bool takes_value = texts.count(name) || numbers.count(name);
        if (!takes_value) {
            result.error = "unknown option: " + args[i];
            return result;
        }
        if (!inline_value) {
            if (i + 1 >= args.size()) {
                result.error = name + " needs a value";
                return result;
            }
            // Moves i past the value, so the loop does not read it as an option. The argument is
            // taken whatever it looks like: after "--link", a "--verbose" becomes the path.
            value = args[++i];
        }
        // Texts are stored unchecked, the empty one included.
        if (auto text = texts.find(name); text != texts.end()) {
            *text->second = value;
            continue;
        }
        // at() cannot throw here: the name is in one of the two value tables, and texts has just
        // been ruled out.
        const Number& number = numbers.at(name);
        // With --fill-flash, "0xFF" stores 255, while "0x100" is 256 and is refused, leaving the
        // field as it was.
        if (!parseInt(value, number.minimum, number.maximum, *number.target)) {
            result.error = name + " needs a whole number from " + std::to_string(number.minimum) + " to " +
                           std::to_string(number.maximum) + ", not \"" + value + "\"";
            return result;
        }
    }
    return result;
}

}  // namespace sim
