/*
 * Writes and parses the one-line reports that a device's process sends its parent. The writers and
 * parse_device_line share the prefixes and name tables, so a table entry serves both directions.
 * The parser tries progress, phase, record and image lines in that order. Whatever fits none of
 * them, a malformed report included, comes back as message text, so nothing the process said is
 * lost.
 */
#include "devices/device_report_lines.h"

#include <algorithm>

namespace {

// The phases as a device's process names them, and the words shown for them.
struct PhaseName {
    LoaderPhase phase;
    const char* name;
    const char* word;
};
constexpr PhaseName kPhaseNames[] = {
    {LoaderPhase::Connecting, "connecting", "подключение"}, {LoaderPhase::Erasing, "erasing", "стирание"},
    {LoaderPhase::Writing, "writing", "запись"},            {LoaderPhase::Verifying, "verifying", "проверка"},
    {LoaderPhase::Comparing, "comparing", "сравнение"},     {LoaderPhase::Copying, "copying", "копирование"},
    {LoaderPhase::Reading, "reading", "чтение"},
};

constexpr struct {
    UpdateWay way;
    const char* name;
} kWayNames[] = {{UpdateWay::Normal, "normal"},
                 {UpdateWay::Sector, "sector"},
                 {UpdateWay::Compressed, "compressed"},
                 {UpdateWay::Difference, "difference"},
                 {UpdateWay::Package, "package"},
                 {UpdateWay::Nothing, "nothing"}};
constexpr struct {
    UpdateOutcome outcome;
    const char* name;
} kOutcomeNames[] = {{UpdateOutcome::Success, "success"},
                     {UpdateOutcome::Failed, "failed"},
                     {UpdateOutcome::WrittenNotChecked, "unchecked"},
                     {UpdateOutcome::Stopped, "stopped"}};

// "8192 0cc1...": a size and an MD5, "-" for either not known; false when
// the text is not that.
bool parseImageFacts(const std::string& facts, DeviceLine& line) {
    const size_t blank = facts.find(' ');
    const std::string size = facts.substr(0, blank), md5 = blank == std::string::npos ? "" : facts.substr(blank + 1);
    // 19 digits is the longest size that surely fits uint64_t, so std::stoull below cannot throw
    // for being out of range.
    const bool digits = !size.empty() && size.size() <= 19 &&
                        std::all_of(size.begin(), size.end(), [](char c) { return c >= '0' && c <= '9'; });
    const bool hex = md5.size() == 32 && std::all_of(md5.begin(), md5.end(), [](char c) {
                         return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                     });
    // Both parts are checked before `line` is touched, so a refused text leaves it as it was. "-
    // -" passes with neither known; "8192" alone is refused, since its missing MD5 is neither hex
    // digits nor "-".
    if ((!digits && size != "-") || (!hex && md5 != "-")) return false;
    line.image_size = digits ? std::optional<uint64_t>(std::stoull(size)) : std::nullopt;
    line.image_md5 = hex ? md5 : "";
    return true;
}

}  // namespace

std::string phase_line(LoaderPhase phase) {
    for (const PhaseName& known : kPhaseNames)
        if (known.phase == phase) return std::string(kPhaseLinePrefix) + known.name;
    return "";
}

std::string record_line(UpdateWay way, UpdateOutcome outcome, std::optional<uint64_t> image_size,
                        const std::string& image_md5) {
    // Way and outcome must both be in their tables: a missing one adds no name, and the parser
    // would take the line for a message.
    std::string line = kRecordLinePrefix;
    for (const auto& known : kWayNames)
        if (known.way == way) line += known.name;
    for (const auto& known : kOutcomeNames)
        if (known.outcome == outcome) line += std::string(" ") + known.name;
    line += " " + (image_size ? std::to_string(*image_size) : "-");
    return line + " " + (image_md5.empty() ? "-" : image_md5);
}

std::string image_line(std::optional<uint64_t> image_size, const std::string& image_md5) {
    return kImageLinePrefix + (image_size ? std::to_string(*image_size) : "-") + " " +
           (image_md5.empty() ? "-" : image_md5);
}

DeviceLine parse_device_line(std::string line) {
    // Every CR goes, not just a last one: the phase and record comparisons below need exact text.
    std::erase(line, '\r');
    const std::string prefix = kProgressLinePrefix;
    if (line.rfind(prefix, 0) == 0) {
        const std::string number = line.substr(prefix.size());
        // At most three digits keeps std::stoi in range. "100" is progress; "101" and "1000" fall
        // through and end as message text.
        if (!number.empty() && number.size() <= 3 && std::all_of(number.begin(), number.end(), [](char c) {
                return c >= '0' && c <= '9';
            })) {
            const int percent = std::stoi(number);
            if (percent <= 100) return {percent, "", "", {}, {}};
        }
    }
    for (const PhaseName& known : kPhaseNames)
        if (line == std::string(kPhaseLinePrefix) + known.name) return {std::nullopt, known.word, "", {}, {}};
    for (const auto& way : kWayNames)
        for (const auto& outcome : kOutcomeNames) {
            // The facts are optional, but must be valid when there. "@record normal failed" gives
            // way and outcome only; with " 8192 -" after it, also the size 8192. The blank after
            // the outcome keeps a longer word from matching.
            const std::string known = kRecordLinePrefix + std::string(way.name) + " " + outcome.name;
            DeviceLine said{std::nullopt, "", "", way.way, outcome.outcome};
            if (line == known || (line.starts_with(known + " ") && parseImageFacts(line.substr(known.size() + 1), said)))
                return said;
        }
    if (line.starts_with(kImageLinePrefix)) {
        DeviceLine said{std::nullopt, "", "", {}, {}};
        said.image = true;
        if (parseImageFacts(line.substr(std::string(kImageLinePrefix).size()), said)) return said;
    }
    return {std::nullopt, "", line, {}, {}};
}
