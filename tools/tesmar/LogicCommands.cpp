// Logic text: check and pretty-print it, evaluate it with controller values, list keywords.
#include "Commands.h"

#include <tesmar/logic/LogicNodes.h>
#include <tesmar/logic/detail/ClassTable.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tool {
namespace {

struct LogicInput {
    std::string text;
    std::string file;
};

// The text from the argument, from a file, or from standard input ("-").
bool ReadText(const LogicInput& in, std::string& text) {
    if (in.file.empty()) {
        text = in.text;
        return true;
    }
    std::stringstream buf;
    if (in.file == "-") {
        buf << std::cin.rdbuf();
    } else {
        std::ifstream f(in.file, std::ios::binary);
        if (!f) {
            std::fprintf(stderr, "cannot read %s\n", in.file.c_str());
            return false;
        }
        buf << f.rdbuf();
    }
    text = buf.str();
    return true;
}

void AddInput(CLI::App* cmd, LogicInput& in) {
    auto* t = cmd->add_option("text", in.text, "Logic text");
    auto* f = cmd->add_option("-f,--file", in.file, "Read the logic text from a file (- for standard input)");
    t->excludes(f);
    f->excludes(t);
}

bool ApplyControllerValuesImpl(CLogic& tree, const std::vector<std::string>& values) {
    // Controller values arrive after the first evaluation has bound the controller numbers.
    for (const std::string& v : values) {
        const auto eq = v.find('=');
        int controller = 0, raw = 0;
        try {
            if (eq == std::string::npos) throw std::invalid_argument(v);
            controller = std::stoi(v.substr(0, eq));
            raw = std::stoi(v.substr(eq + 1));
        } catch (const std::exception&) {
            std::fprintf(stderr, "--value wants CONTROLLER=VALUE, got %s\n", v.c_str());
            return false;
        }
        if (raw < 0 || raw > 65535) {
            std::fprintf(stderr, "controller values are 0 to 65535, got %d\n", raw);
            return false;
        }
        int matches = 0;
        tree.MatchController(controller, static_cast<unsigned short>(raw), matches);
        if (!matches) std::fprintf(stderr, "note: no node took controller %d\n", controller);
    }
    return true;
}

} // namespace

bool ApplyControllerValues(CLogic& tree, const std::vector<std::string>& values) {
    return ApplyControllerValuesImpl(tree, values);
}

// Parses one expression or a sequence; on failure shows the message under the text.
std::unique_ptr<CLogic> ParseLogicText(const std::string& text) {
    CStringA source(text);
    int pos = 0, errPos = 0;
    CStringA err;
    // A single expression must cover the text; otherwise read it as a sequence.
    std::unique_ptr<CLogic> one(CLogic::ParseLogic(source, pos, errPos, err));
    if (one) {
        std::size_t end = static_cast<std::size_t>(pos);
        while (end < text.size() && std::string(" \t\r\n").find(text[end]) != std::string::npos)
            ++end;
        if (end == text.size()) return one;
        std::unique_ptr<CLogic> many(CLogic::ParseResponse(text.c_str()));
        if (many) return many;
        std::fprintf(stderr, "text after the expression at position %d\n", pos);
        return nullptr;
    }
    std::fprintf(stderr, "error at position %d: %s\n", errPos, err.GetString());
    // Show the line holding the error with a caret under the position.
    const std::size_t at =
        static_cast<std::size_t>(errPos) <= text.size() ? static_cast<std::size_t>(errPos) : text.size();
    const std::size_t lineStart =
        text.rfind('\n', at ? at - 1 : 0) == std::string::npos ? 0 : text.rfind('\n', at ? at - 1 : 0) + 1;
    std::size_t lineEnd = text.find('\n', at);
    if (lineEnd == std::string::npos) lineEnd = text.size();
    std::string line = text.substr(lineStart, lineEnd - lineStart);
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    std::fprintf(stderr, "  %s\n  %*s^\n", line.c_str(), static_cast<int>(at - lineStart), "");
    return nullptr;
}

namespace {

LogicInput checkIn, evalIn;
std::vector<std::string> values;
int evalRounds = 1;

int Check() {
    std::string text;
    if (!ReadText(checkIn, text)) return 1;
    auto tree = ParseLogicText(text);
    if (!tree) return 1;
    CStringA printed;
    tree->PrintLogic(printed);
    CLogic::ConvertNewLine(printed, 0); // the printer marks its breaks with backslash-n
    std::printf("%s\n", printed.GetString());
    return 0;
}

int Eval() {
    std::string text;
    if (!ReadText(evalIn, text)) return 1;
    auto tree = ParseLogicText(text);
    if (!tree) return 1;
    CStringA shown;
    double value = tree->Evaluate(shown);
    if (!ApplyControllerValues(*tree, values)) return 1;
    for (int i = 0; i < evalRounds; ++i)
        value = tree->Evaluate(shown);
    CStringA colourText;
    const COLORREF colour = tree->GetColor(colourText);
    int count = 0;
    const unsigned controller = tree->GetController(count);
    if (std::isnan(value))
        std::printf("value      nan\n"); // its sign means nothing
    else
        std::printf("value      %.6g\n", value);
    std::printf("display    %s\n", shown.GetString());
    std::printf("colour     #%02X%02X%02X\n", static_cast<unsigned>(colour & 0xFF),
                static_cast<unsigned>((colour >> 8) & 0xFF), static_cast<unsigned>((colour >> 16) & 0xFF));
    if (count > 0)
        std::printf("controller %u (%d in a row)\n", controller, count);
    else
        std::printf("controller none\n");
    return 0;
}

int Keywords() {
    // Every keyword the factory knows, with its argument counts.
    static const char* const kKeywords[] = {"Send",
                                            "Input",
                                            "Output",
                                            "SendStereo",
                                            "Not",
                                            "Highpass",
                                            "Lowpass",
                                            "LinearControl",
                                            "LogControl",
                                            "LinearControlStereo",
                                            "LogControlStereo",
                                            "IfElse",
                                            "Equal",
                                            "SelectIn",
                                            "Over",
                                            "SelectOut",
                                            "And",
                                            "Under",
                                            "InputNO",
                                            "Limit",
                                            "Color",
                                            "LowShelf",
                                            "HighShelf",
                                            "Invert",
                                            "Multiply",
                                            "Add",
                                            "Parametric",
                                            "FlexEQ",
                                            "SendNO",
                                            "Subtract",
                                            "GraphicEQ",
                                            "SQRT",
                                            "Divide",
                                            "Or",
                                            "LogicFIR",
                                            "Node",
                                            "Log2Lin",
                                            "Lin2Log",
                                            "ParametricFF",
                                            "ProgBandpass",
                                            "Highpass1",
                                            "Rumble",
                                            "ProgBandpass1",
                                            "Lowpass1",
                                            "HighShelf1",
                                            "LowShelf1",
                                            "Allpass",
                                            "CDHorn",
                                            "SmallSpeakerEQ",
                                            "Dynamics",
                                            "AGC",
                                            "Taper",
                                            "Combiner",
                                            "Format",
                                            "GetInt",
                                            "Controller",
                                            "Recipricol",
                                            "ChangeSign",
                                            "Power",
                                            "Square",
                                            "Ln",
                                            "Log10",
                                            "BitAnd",
                                            "Xor",
                                            "Range",
                                            "Last",
                                            "Counter"};
    for (const char* kw : kKeywords) {
        std::unique_ptr<CLogic> node(tesmar::logic::CreateLogicNode(kw));
        if (!node) continue;
        std::printf("%-20s %d-%d\n", kw, node->m_MinArgs, node->m_MaxArgs);
    }
    return 0;
}

} // namespace

void AddLogicCommands(CLI::App& app) {
    auto* logic = app.add_subcommand("logic", "Logic text");
    logic->require_subcommand(1);

    auto* check = logic->add_subcommand("check", "Parse a logic text and print it in canonical form");
    AddInput(check, checkIn);
    check->callback([] { Status() = Check(); });

    auto* eval =
        logic->add_subcommand("eval", "Evaluate a logic text: value, display string, colour, controller");
    AddInput(eval, evalIn);
    eval->add_option("-v,--value", values,
                     "Controller value received from a unit, CONTROLLER=VALUE (repeatable)");
    eval->add_option("-n,--rounds", evalRounds, "Evaluations after the values arrive (stateful nodes)")
        ->check(CLI::Range(1, 1000));
    eval->callback([] { Status() = Eval(); });

    auto* keywords = logic->add_subcommand("keywords", "List the keywords with their argument counts");
    keywords->callback([] { Status() = Keywords(); });
}

} // namespace tool
