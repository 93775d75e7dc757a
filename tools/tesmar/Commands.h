// Command groups of the tool. Each adds its subcommands to the application; a command's
// callback sets the exit status through Status().
#pragma once

#include <CLI/CLI.hpp>

namespace tool {

int& Status();

void AddItemCommands(CLI::App& app);

} // namespace tool
