#include "Commands.h"

#include <tesmar/module/TesmarApp.h>

namespace tool {
int& Status() {
    static int status = 0;
    return status;
}
} // namespace tool

int main(int argc, char** argv) {
    CLI::App app{"tesmar: logic, responses and control network of audio signal-processing units"};
    app.require_subcommand(1);
    tool::AddItemCommands(app);
    tool::AddLogicCommands(app);
    tool::AddResponseCommands(app);
    tool::AddNetCommands(app);
    tool::AddControlCommands(*app.get_subcommand("net"));
    tool::AddDemoCommand(app);
    CLI11_PARSE(app, argc, argv);
    return tool::Status();
}
