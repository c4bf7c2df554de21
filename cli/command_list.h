// The commands of pelorus-wifi, one line each, in the order of the overview.
// Included with PELORUS_CLI_COMMAND defined by the includer (command.h
// declares them, main.cpp lists them); no include guard on purpose.
PELORUS_CLI_COMMAND(Flash)
PELORUS_CLI_COMMAND(Verify)
PELORUS_CLI_COMMAND(Identify)
PELORUS_CLI_COMMAND(Read)
PELORUS_CLI_COMMAND(Settings)
PELORUS_CLI_COMMAND(Ports)
PELORUS_CLI_COMMAND(Terminal)
