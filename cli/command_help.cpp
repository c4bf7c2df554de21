#include "cli/command_help.h"

#include <sstream>

std::string CommandHelp::make_help(const CLI::App* app, std::string, CLI::AppFormatMode mode) const {
    std::ostringstream out;
    out << "Использование: pelorus-wifi " << usage_ << "\n\n";
    if (!app->get_description().empty()) out << app->get_description() << "\n";
    out << make_positionals(app) << make_groups(app, mode);
    std::string text = out.str();
    // CLI11 ends its groups with blank lines of its own; one is enough.
    while (text.size() > 1 && text.back() == '\n' && text[text.size() - 2] == '\n') text.pop_back();
    if (!app->get_footer().empty()) text += "\n" + app->get_footer() + "\n";
    return text;
}
