// Response curves: evaluate a logic text and print the graphs its nodes draw.
#include "Commands.h"

#include <tesmar/logic/LogicNodes.h>
#include <tesmar/response/GraphBlock.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace tool {
namespace {

const char* StyleName(int style) {
    switch (style) {
    case GRAPH_STYLE_CURVE:
        return "curve";
    case GRAPH_STYLE_TRANSFER:
        return "transfer";
    case GRAPH_STYLE_HANDLES:
        return "handles";
    default:
        return "other";
    }
}

std::string text;
std::string type = "frequency";
std::vector<std::string> values;
bool csv = false;

int Run() {
    auto tree = ParseLogicText(text);
    if (!tree) return 1;
    static const std::map<std::string, enumInputControlMode> kTypes = {{"frequency", INPUT_CONTROL_FREQUENCY},
                                                                       {"dynamics", INPUT_CONTROL_DYNAMICS},
                                                                       {"taper", INPUT_CONTROL_TAPER}};
    tree->SetResponseType(kTypes.at(type));
    tree->Evaluate();
    if (!ApplyControllerValues(*tree, values)) return 1;
    tree->Evaluate();
    tree->CalculateResponse();
    PrintGraph(*tree, csv);
    return 0;
}

} // namespace

void PrintGraph(CLogic& node, bool asCsv) {
    structLogicGraphBlock* block = node.GetResponse();
    if (!block) {
        std::printf("no graph (a sequence draws one per expression)\n");
        for (CMyNode* n = node.GetHeadPosition(); n; n = n->m_Next)
            if (auto* child = dynamic_cast<CLogic*>(n->m_Item)) {
                std::printf("-- %s\n", child->GetTypeName());
                PrintGraph(*child, asCsv);
            }
        return;
    }
    if (asCsv) std::printf("curve,label,style,x,y\n");
    for (int c = 0; c < block->count; ++c) {
        const structLogicGraphCurve& curve = block->curve[c];
        if (asCsv) {
            for (int i = 0; i < curve.points; ++i)
                std::printf("%d,%s,%s,%.9g,%.9g\n", c, curve.label, StyleName(curve.style), curve.data[i].x,
                            curve.data[i].y);
            continue;
        }
        double lo = 0, hi = 0;
        if (curve.points > 0) {
            lo = hi = curve.data[0].y;
            for (int i = 1; i < curve.points; ++i) {
                lo = std::min(lo, curve.data[i].y);
                hi = std::max(hi, curve.data[i].y);
            }
        }
        std::printf("curve %d %-8s %3d points colour #%06X label \"%s\" y %.3f .. %.3f\n", c,
                    StyleName(curve.style), curve.points, static_cast<unsigned>(curve.color), curve.label, lo,
                    hi);
        if (curve.style != GRAPH_STYLE_CURVE)
            for (int i = 0; i < curve.points; ++i)
                std::printf("    point %d at (%.6g, %.6g)\n", i, curve.data[i].x, curve.data[i].y);
    }
}

void AddResponseCommands(CLI::App& app) {
    auto* cmd = app.add_subcommand("response", "Evaluate a logic text and print the curves it draws");
    cmd->add_option("text", text, "Logic text")->required();
    cmd->add_option("-t,--type", type, "Curve kind")
        ->check(CLI::IsMember({"frequency", "dynamics", "taper"}));
    cmd->add_option("-v,--value", values,
                    "Controller value received from a unit, CONTROLLER=VALUE (repeatable)");
    cmd->add_flag("--csv", csv, "Every point of every curve as CSV");
    cmd->callback([] { Status() = Run(); });
}

} // namespace tool
