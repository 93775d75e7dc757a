/*
 * Registers the subcommands, parses the arguments and returns either a code for the parse error or
 * the value left in Status().
 */
#include "Commands.h"
#include "Output.h"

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
    // Set before any command is added, because CLI11 copies these defaults into options and
    // subcommands on creation.
    app.option_defaults()->always_capture_default(); // help shows every default
    app.require_subcommand(1);
    app.footer(tool::kExitStatusHelp);
    tool::AddItemCommands(app);
    tool::AddLogicCommands(app);
    tool::AddResponseCommands(app);
    tool::AddNetCommands(app);
    // Must follow AddNetCommands: get_subcommand throws if "net" is not registered yet, and
    // outside the try block.
    tool::AddControlCommands(*app.get_subcommand("net"));
    tool::AddDemoCommand(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version answer 0; every usage error is bad input.
        return app.exit(e) == 0 ? tool::kExitOk : tool::kExitBadInput;
    }
    return tool::Status();
}
