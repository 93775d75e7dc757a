// Command groups of the tool, one file each. Each adds its subcommands to the application; a
// command's callback sets the exit status through Status().
#pragma once

#include <CLI/CLI.hpp>

namespace tool {

int& Status();

void AddItemCommands(CLI::App& app);
void AddLogicCommands(CLI::App& app);
void AddResponseCommands(CLI::App& app);
void AddNetCommands(CLI::App& app);
// The controller commands and the string commands of the `net` group.
void AddControlCommands(CLI::App& net);
void AddStringCommands(CLI::App& net);
// `net capture-hint`: the tshark command line for this protocol.
void AddCaptureHintCommand(CLI::App& net);
void AddDemoCommand(CLI::App& app);

} // namespace tool
