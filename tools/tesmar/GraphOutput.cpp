/*
 * Gathers the response curves of a logic tree into a flat list and writes that list as a text
 * summary, CSV or JSON. CollectGraphs comes first, and the three writers then walk its result in
 * the same order: graph, curve, point. The entries borrow the response blocks from the tree's
 * nodes, so the tree must outlive the list and its responses must already be calculated. Style
 * names, labels and drag curve numbers are worked out the same way for each format.
 */
#include "GraphOutput.h"

#include <tesmar/logic/LogicNodes.h>
#include <tesmar/response/GraphBlock.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tool {

using tesmar::logic::AxesOf;
using tesmar::logic::DragCurveIndex;

// A tree with a child list is treated as a sequence and its own response is not looked at; a tree
// without children contributes itself as expression 0.
std::vector<DrawnGraph> CollectGraphs(CLogic& tree) {
    std::vector<DrawnGraph> graphs;
    const auto add = [&](CLogic& node, int expression) {
        // A node with no block, or with a block of zero curves, adds no entry, so the writers can
        // rely on a valid block pointer.
        if (const structLogicGraphBlock* block = node.GetResponse(); block && block->count > 0)
            graphs.push_back({expression, node.GetTypeName(), AxesOf(node), block});
    };
    if (tree.GetHeadPosition()) {
        int expression = 0;
        // The number advances for every list position, including those that draw nothing. If the
        // second of three expressions has no graph, the entries are numbered 0 and 2.
        for (CMyNode* p = tree.GetHeadPosition(); p; p = p->m_Next, ++expression)
            if (auto* child = dynamic_cast<CLogic*>(p->m_Item)) add(*child, expression);
    } else {
        add(tree, 0);
    }
    return graphs;
}

// The names are string literals, so callers may keep the pointer. An unknown style becomes "other"
// rather than an error.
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

std::string CurveLabel(const structLogicGraphCurve& curve) {
    // strnlen stops at the end of the array, because a label that fills all its bytes has no
    // terminating zero.
    return std::string(curve.label, strnlen(curve.label, sizeof curve.label));
}

namespace {

// A summary's number: three decimals at most, whole values as integers.
std::string Rounded(double v) { return NumberText(std::round(v * 1000.0) / 1000.0 + 0.0); }

} // namespace

void PrintGraphText(const std::vector<DrawnGraph>& graphs) {
    // The heading is also needed for a single graph that is not the first expression; otherwise
    // nothing would tell which one it belongs to.
    const bool several = graphs.size() > 1 || (!graphs.empty() && graphs.front().expression > 0);
    for (const DrawnGraph& g : graphs) {
        if (several) std::printf("expression %d: %s\n", g.expression, g.keyword);
        for (int c = 0; c < g.block->count; ++c) {
            const structLogicGraphCurve& curve = g.block->curve[c];
            double lo = 0, hi = 0;
            for (int i = 0; i < curve.points; ++i) {
                // The first point seeds both limits. Starting from the zeros instead would give 0
                // .. 5 for the values 3 and 5. A curve without points prints 0 .. 0.
                lo = i ? std::min(lo, curve.data[i].y) : curve.data[i].y;
                hi = i ? std::max(hi, curve.data[i].y) : curve.data[i].y;
            }
            std::printf("curve %d %-8s %3d point%s colour %s label %s %s %s .. %s %s", c,
                        StyleName(curve.style), curve.points, curve.points == 1 ? " " : "s",
                        ColourText(curve.color).c_str(), Quoted(CurveLabel(curve)).c_str(), g.axes.y.quantity,
                        Rounded(lo).c_str(), Rounded(hi).c_str(), g.axes.y.unit);
            // A negative index means that the curve has no drag number; the CSV leaves that field
            // empty and the JSON holds null.
            const int drag = DragCurveIndex(*g.block, c);
            if (drag >= 0) std::printf(" (drag curve %d)", drag);
            std::printf("\n");
            // Ordinary curves are summed up by their range alone; the points of every other style
            // are listed one by one.
            if (curve.style != GRAPH_STYLE_CURVE)
                for (int i = 0; i < curve.points; ++i)
                    std::printf("    point %d at (%s, %s)\n", i, NumberText(curve.data[i].x).c_str(),
                                NumberText(curve.data[i].y).c_str());
        }
    }
}

void PrintGraphCsv(const std::vector<DrawnGraph>& graphs) {
    // One y column when every graph measures the same quantity; else a unit column beside it.
    bool same = true;
    // The column names are compared as text, since equal names need not share a pointer. An empty
    // list leaves `same` true, and the header is still printed with the plain names x and y.
    for (const DrawnGraph& g : graphs)
        same = same && std::strcmp(g.axes.y.column, graphs.front().axes.y.column) == 0;
    const char* xColumn = graphs.empty() ? "x" : graphs.front().axes.x.column;
    const char* yColumn = graphs.empty() || !same ? "y" : graphs.front().axes.y.column;
    std::printf("expression,keyword,curve,style,drag_curve,label,colour,point,%s,%s%s\r\n", xColumn, yColumn,
                same ? "" : ",y_unit");
    for (const DrawnGraph& g : graphs)
        for (int c = 0; c < g.block->count; ++c) {
            const structLogicGraphCurve& curve = g.block->curve[c];
            const int drag = DragCurveIndex(*g.block, c);
            // The fields shared by all rows of a curve are built once and end in a comma, ready
            // for the point number. Keyword and label pass through CsvField, as either could need
            // quoting.
            const std::string common = std::to_string(g.expression) + "," + CsvField(g.keyword) + "," +
                                       std::to_string(c) + "," + StyleName(curve.style) + "," +
                                       (drag >= 0 ? std::to_string(drag) : "") + "," +
                                       CsvField(CurveLabel(curve)) + "," + ColourText(curve.color) + ",";
            // The extra comma and unit appear under the same condition as the y_unit header, which
            // keeps the number of fields equal in every row.
            for (int i = 0; i < curve.points; ++i)
                std::printf("%s%d,%s,%s%s%s\r\n", common.c_str(), i, NumberText(curve.data[i].x).c_str(),
                            NumberText(curve.data[i].y).c_str(), same ? "" : ",", same ? "" : g.axes.y.unit);
        }
}

// Each graph carries its own axes here, so graphs with different quantities need no special case
// as they do in the CSV.
Json GraphJson(const std::vector<DrawnGraph>& graphs) {
    Json list = Json::array();
    const auto axis = [](const tesmar::logic::GraphAxis& a) {
        return Json{{"quantity", a.quantity}, {"unit", a.unit}, {"column", a.column}};
    };
    for (const DrawnGraph& g : graphs) {
        Json curves = Json::array();
        for (int c = 0; c < g.block->count; ++c) {
            const structLogicGraphCurve& curve = g.block->curve[c];
            Json points = Json::array();
            // Each point becomes a two-element array, x first.
            for (int i = 0; i < curve.points; ++i)
                points.push_back({NumberJson(curve.data[i].x), NumberJson(curve.data[i].y)});
            const int drag = DragCurveIndex(*g.block, c);
            curves.push_back({{"curve", c},
                              {"style", StyleName(curve.style)},
                              {"drag_curve", drag >= 0 ? Json(drag) : Json(nullptr)},
                              {"colour", ColourText(curve.color)},
                              {"label", CurveLabel(curve)},
                              {"points", points}});
        }
        list.push_back({{"expression", g.expression},
                        {"keyword", g.keyword},
                        {"x", axis(g.axes.x)},
                        {"y", axis(g.axes.y)},
                        {"curves", curves}});
    }
    return list;
}

} // namespace tool
