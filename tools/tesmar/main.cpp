#include "Commands.h"

#include <tesmar/module/TesmarApp.h>
#include <tesmar/platform/detail/Console.h>

#include <string>
#include <vector>

namespace tool {
int& Status() {
    static int status = 0;
    return status;
}
} // namespace tool

int main(int argc, char** argv) {
    CLI::App app{"tesmar: logic, responses and control network of audio signal-processing units"};
    app.require_subcommand(1);
    // Options are --name on every system; a "/path" argument stays an argument on Windows too.
    app.allow_windows_style_options(false);
    tool::AddItemCommands(app);
    tool::AddLogicCommands(app);
    tool::AddResponseCommands(app);
    tool::AddNetCommands(app);
    tool::AddControlCommands(*app.get_subcommand("net"));
    tool::AddDemoCommand(app);
    // UTF-8 arguments on every system (file names, keys, values).
    std::vector<std::string> args = tesmar::platform::ProgramArguments(argc, argv);
    std::vector<char*> utf8;
    for (auto& a : args)
        utf8.push_back(a.data());
    utf8.push_back(nullptr);
    CLI11_PARSE(app, static_cast<int>(args.size()), utf8.data());
    return tool::Status();
}
