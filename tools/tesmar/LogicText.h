// Logic text as commands take it: from the argument or a file (-f FILE, - for standard input),
// parsed whole with errors people can act on, then run through the host's steps (response type,
// evaluation, controller values from a unit, evaluation again, responses).
#pragma once

#include <CLI/CLI.hpp>

#include <tesmar/logic/Logic.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tool {

struct LogicInput {
    std::string text;
    std::string file;
    std::vector<std::string> values; // CONTROLLER=VALUE
    std::string type = "auto";       // response type
    CLI::Option* textOption = nullptr;
    CLI::Option* fileOption = nullptr;
};

// The positional text and -f; with `values`, --value as well; with `type`, --type.
void AddLogicInput(CLI::App* cmd, LogicInput& in, bool values, bool type);

// A parsed and prepared tree, or null with `code` set to the exit status already reported.
struct Prepared {
    std::unique_ptr<CLogic> tree;
    std::string text;    // as read
    std::string display; // the display string and value of the last evaluation
    double value = 0;
    int code = 0;
};

// Reads and parses the input. A text that does not parse is reported with `parseFailCode`.
Prepared ReadAndParse(const LogicInput& in, int parseFailCode);
// The library's canonical layout of the tree, its line-break marks turned into line feeds.
std::string CanonicalText(CLogic& tree);

// ReadAndParse, then: the response type, an evaluation, the controller values, an evaluation,
// and when `calculate` the responses.
Prepared Prepare(const LogicInput& in, bool calculate);

} // namespace tool
