#include "cli/command_help.h"

#include <sstream>

std::string CommandHelp::make_help(const CLI::App* app, std::string, CLI::AppFormatMode mode) const {
    std::ostringstream out;
    out << "Usage: pelorus-wifi " << usage_ << "\n\n";
    if (!app->get_description().empty()) out << app->get_description() << "\n";
    out << make_positionals(app) << make_groups(app, mode);
    if (!app->get_footer().empty()) out << "\n" << app->get_footer() << "\n";
    return out.str();
}
