// The help text of one command, as "pelorus-wifi COMMAND --help" prints it:
// the usage line, the command's description, its arguments and options as
// CLI11 lists them, then its footer.
#pragma once

#include <CLI/App.hpp>
#include <string>

class CommandHelp : public CLI::Formatter {
public:
    explicit CommandHelp(std::string usage) : usage_(std::move(usage)) {
        label("Positionals", "Аргументы");
        label("REQUIRED", "обязательный");
        label("Needs", "только вместе с");
        label("Excludes", "не вместе с");
    }

    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;

private:
    std::string usage_;
};
