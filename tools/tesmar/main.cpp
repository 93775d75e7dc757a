#include "Commands.h"
#include "Output.h"

#include <tesmar/platform/detail/Console.h>

#include <string>
#include <vector>

#ifndef TESMAR_VERSION
#define TESMAR_VERSION "unknown"
#endif

namespace tool {
int& Status() {
    static int status = 0;
    return status;
}
} // namespace tool

int main(int argc, char** argv) {
    CLI::App app{"tesmar: logic, responses and control network of audio signal-processing units"};
    app.set_version_flag("--version", std::string("tesmar ") + TESMAR_VERSION);
    app.option_defaults()->always_capture_default(); // help shows every default
    app.require_subcommand(1);
    // Options are --name on every system; a "/path" argument stays an argument on Windows too.
    app.allow_windows_style_options(false);
    app.footer(tool::kExitStatusHelp);
    tool::AddItemCommands(app);
    tool::AddLogicCommands(app);
    tool::AddResponseCommands(app);
    tool::AddNetCommands(app);
    tool::AddControlCommands(*app.get_subcommand("net"));
    tool::AddCaptureHintCommand(*app.get_subcommand("net"));
    tool::AddDemoCommand(app);
    // Output as written on every system (the CSV form ends its lines in CR LF itself).
    tesmar::platform::WriteOutputAsBytes();
    // UTF-8 arguments on every system (file names, keys, values).
    std::vector<std::string> args = tesmar::platform::ProgramArguments(argc, argv);
    std::vector<char*> utf8;
    for (auto& a : args)
        utf8.push_back(a.data());
    utf8.push_back(nullptr);
    try {
        app.parse(static_cast<int>(args.size()), utf8.data());
    } catch (const CLI::ParseError& e) {
        // Help and version answer 0; every usage error is bad input.
        return app.exit(e) == 0 ? tool::kExitOk : tool::kExitBadInput;
    }
    return tool::Status();
}
