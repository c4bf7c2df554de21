#include "cli/parse_error_text.h"

namespace {

// The part of CLI11's message before `marker`, or "" when it is not there.
std::string before(const std::string& text, const std::string& marker) {
    const size_t at = text.find(marker);
    return at == std::string::npos ? std::string() : text.substr(0, at);
}

std::string after(const std::string& text, const std::string& marker) {
    const size_t at = text.find(marker);
    return at == std::string::npos ? std::string() : text.substr(at + marker.size());
}

bool looksLikeOption(const std::string& argument) { return argument.size() > 1 && argument[0] == '-'; }

std::string extras(const std::vector<std::string>& remaining) {
    // An unknown option leaves its value, or the file after it, unplaced
    // too: the option is what is wrong.
    for (const std::string& argument : remaining)
        if (looksLikeOption(argument)) {
            const std::string name = before(argument + "=", "=");
            return "неизвестный параметр " + name;
        }
    if (remaining.empty()) return "лишний аргумент";
    return "лишний аргумент «" + remaining.front() + "»";
}

}  // namespace

std::string parse_error_text(const CLI::ParseError& error, const std::vector<std::string>& remaining) {
    const std::string text = error.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&error)) return extras(remaining);
    if (dynamic_cast<const CLI::RequiresError*>(&error)) {
        // "--expect requires --self-test"
        const std::string name = before(text, " requires "), needed = after(text, " requires ");
        if (!name.empty()) return "параметр " + name + " действует только вместе с " + needed;
    }
    if (dynamic_cast<const CLI::ExcludesError*>(&error)) {
        const std::string name = before(text, " excludes "), other = after(text, " excludes ");
        if (!name.empty()) return "параметры " + name + " и " + other + " вместе не указываются";
    }
    if (dynamic_cast<const CLI::RequiredError*>(&error)) {
        if (const std::string name = before(text, " is required"); !name.empty()) return "не указан " + name;
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
        // "--port: 1 required PORT missing", "Expected exactly 1 arguments to --port, got 2"
        if (const std::string name = before(text, ": "); !name.empty() && text.find(" missing") != std::string::npos)
            return "после " + name + " нужно значение " + before(after(text, " required "), " missing");
        if (const std::string name = before(after(text, " arguments to "), ","); !name.empty())
            return "неверное число значений у " + name;
        if (const std::string name = before(text, ": "); !name.empty()) return "неверное число значений у " + name;
    }
    if (dynamic_cast<const CLI::ConversionError*>(&error)) {
        // "Could not convert: --baud = abc", "The value x is not an allowed value for --baud",
        // "--json: too many inputs for a flag"
        if (const std::string rest = after(text, "Could not convert: "); !rest.empty())
            return before(rest + " = ", " = ") + ": недопустимое значение «" + after(rest, " = ") + "»";
        if (const std::string name = after(text, " is not an allowed value for "); !name.empty())
            return name + ": недопустимое значение «" + before(after(text, "The value "), " is not") + "»";
        if (const std::string name = before(text, ": "); !name.empty()) return "параметр " + name + " не принимает значения";
    }
    if (dynamic_cast<const CLI::ValidationError*>(&error)) {
        // "--baud: 57600 not in {115200,9600}", "--baud: abc"
        const std::string name = before(text, ": ");
        const std::string said = after(text, ": ");
        const std::string value = said.find(' ') == std::string::npos ? said : before(said, " not in ");
        if (!name.empty() && !value.empty()) return name + ": недопустимое значение «" + value + "»";
        if (!name.empty()) return name + ": недопустимое значение";
    }
    return "неверные параметры";
}
