// Command groups of the tool. Each adds its subcommands to the application; a command's
// callback sets the exit status through Status().
#pragma once

#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

class CLogic;

namespace tool {

int& Status();

void AddItemCommands(CLI::App& app);
void AddLogicCommands(CLI::App& app);
void AddResponseCommands(CLI::App& app);
void AddNetCommands(CLI::App& app);
// Adds the controller commands to the `net` group.
void AddControlCommands(CLI::App& net);
void AddDemoCommand(CLI::App& app);

// Shared by the command groups: parse with a readable error on standard error, and hand
// CONTROLLER=VALUE pairs to a tree that has been evaluated once.
std::unique_ptr<CLogic> ParseLogicText(const std::string& text);
bool ApplyControllerValues(CLogic& tree, const std::vector<std::string>& values);
// Prints the curves of a node's graph block; all points as CSV when csv is set.
void PrintGraph(CLogic& node, bool csv);

} // namespace tool
