/*
 * Draws graphs as one SVG document, built by appending text in painting order: background, grid,
 * frame, axis titles, curves, handle labels, legend. RenderSvg first fixes a Frame from the first
 * graph's axes and the data of all graphs, then maps values to picture coordinates through it, so
 * all curves share one pair of scales. While it walks the curves it collects legend and handle
 * labels in strings of their own, because these belong to later groups. Titles, handle labels and
 * legend names go through Escape before they enter the markup.
 */
#include "SvgPlot.h"

#include <tesmar/response/GraphBlock.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace tool {
namespace {

constexpr double kWidth = 960, kHeight = 540;
// The plot area spans x 72 to 730 and y 40 to 476; the 230 units to its right hold the legend.
constexpr double kLeft = 72, kTop = 40, kRight = kWidth - 230, kBottom = kHeight - 64;
constexpr double kHandleRadius = 5;
// Rows are 20 units apart from y 48, so row 20 sits at 428 and the line that counts the rest at
// 452, still above the bottom of the plot area at 476.
constexpr int kLegendEntries = 20;

// Distinct on white and from the grey of the grid.
constexpr const char* kPalette[] = {"#1F77B4", "#D62728", "#2CA02C", "#FF7F0E", "#9467BD",
                                    "#8C564B", "#E377C2", "#17BECF", "#BCBD22", "#393B79"};

std::string Escape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            // Characters XML 1.0 cannot hold at all; the rest (UTF-8 included) passes.
            out += static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' ? ' ' : c;
        }
    }
    return out;
}

std::string Num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

// Rounds span / ticks up to 1, 2, 5 or 10 times a power of ten: 60 over 8 is 7.5 and gives 10; 30
// over 8 is 3.75 and gives 5. span must be above zero for the logarithm.
double NiceStep(double span, int ticks) {
    const double raw = span / ticks;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double n = raw / magnitude;
    return (n <= 1 ? 1 : n <= 2 ? 2 : n <= 5 ? 5 : 10) * magnitude;
}

struct Scale {
    double low, high, step;
    bool log;
};

struct Frame {
    Scale x, y;
    // On a logarithmic axis v and both ends must be above zero. From 20 to 20000, 200 is a third
    // of the way: 72 + 658 / 3 = 291.33.
    double X(double v) const {
        const double t = x.log
                             ? (std::log10(v) - std::log10(x.low)) / (std::log10(x.high) - std::log10(x.low))
                             : (v - x.low) / (x.high - x.low);
        return kLeft + t * (kRight - kLeft);
    }
    // SVG's y grows downwards, so the low end maps to kBottom and the high end to kTop.
    double Y(double v) const { return kBottom - (v - y.low) / (y.high - y.low) * (kBottom - kTop); }
};

// The y span: the axis's own, widened to the data within limits that keep a plot readable.
Scale YScale(const std::vector<DrawnGraph>& graphs) {
    const tesmar::logic::GraphAxis& axis = graphs.front().axes.y;
    double lo = axis.low, hi = axis.high;
    for (const DrawnGraph& g : graphs)
        for (int c = 0; c < g.block->count; ++c)
            for (int i = 0; i < g.block->curve[c].points; ++i) {
                const double v = g.block->curve[c].data[i].y;
                if (!std::isfinite(v)) continue;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
    const bool phase = std::strcmp(axis.quantity, "phase") == 0;
    const bool percent = std::strcmp(axis.unit, "%") == 0;
    // Applied before the rounding below, which may go past them: -120 to 60 gives a step of 50 and
    // an axis from -150 to 100. Data beyond the axis is cut off by the clip path.
    const double floor = phase ? -540 : percent ? -20 : -120, ceiling = phase ? 540 : percent ? 200 : 60;
    lo = std::max(lo, floor);
    hi = std::min(hi, ceiling);
    double step = phase ? 45 : NiceStep(hi - lo, 8);
    // Doubling keeps the steps multiples of 45 degrees: a span of 1080 goes from 24 steps to 12 to
    // 6.
    if (phase)
        while ((hi - lo) / step > 10)
            step *= 2;
    return {std::floor(lo / step) * step, std::ceil(hi / step) * step, step, false};
}

// Takes the axis range as it is and does not widen it to the data. The step has no use on a
// logarithmic axis, where Grid picks its own lines.
Scale XScale(const tesmar::logic::GraphAxis& axis) {
    const double step = std::strcmp(axis.quantity, "input") == 0 ? 6 : NiceStep(axis.high - axis.low, 10);
    return {axis.low, axis.high, step, axis.logarithmic};
}

std::string FrequencyLabel(double f) { return f >= 1000 ? NumberText(f / 1000) + "k" : NumberText(f); }

void Grid(std::string& svg, const Frame& f) {
    svg += "<g class=\"grid\" stroke-width=\"1\">\n";
    const auto vertical = [&](double v, bool major, const std::string& label) {
        const std::string x = Num(f.X(v));
        svg += "<line x1=\"" + x + "\" y1=\"" + Num(kTop) + "\" x2=\"" + x + "\" y2=\"" + Num(kBottom) +
               "\" stroke=\"" + (major ? "#B0B0B0" : "#E2E2E2") + "\"/>\n";
        svg += "<text class=\"tick x\" x=\"" + x + "\" y=\"" + Num(kBottom + 18) +
               "\" text-anchor=\"middle\">" + label + "</text>\n";
    };
    if (f.x.log) {
        // Lines at 1, 2 and 5 in each decade, as far as they lie in the range: from 20 to 20000
        // they start at 20, 50, 100 and end at 20k. The powers of ten are darker.
        for (double decade = 1; decade <= f.x.high; decade *= 10)
            for (const int m : {1, 2, 5}) {
                const double v = m * decade;
                if (v >= f.x.low && v <= f.x.high) vertical(v, m == 1, FrequencyLabel(v));
            }
    } else {
        // The slack lets the last line through when repeated adding has drifted a little above the
        // end.
        for (double v = f.x.low; v <= f.x.high + 1e-9; v += f.x.step)
            vertical(v, std::fabs(v) < 1e-9, NumberText(v));
    }
    for (double v = f.y.low; v <= f.y.high + f.y.step * 1e-6; v += f.y.step) {
        const std::string y = Num(f.Y(v));
        svg += "<line x1=\"" + Num(kLeft) + "\" y1=\"" + y + "\" x2=\"" + Num(kRight) + "\" y2=\"" + y +
               "\" stroke=\"" + (std::fabs(v) < 1e-9 ? "#B0B0B0" : "#E2E2E2") + "\"/>\n";
        // Rounding to six decimals hides the drift of repeated adding, so 0.30000000000000004 is
        // labelled 0.3.
        svg += "<text class=\"tick y\" x=\"" + Num(kLeft - 8) + "\" y=\"" + Num(f.Y(v) + 4) +
               "\" text-anchor=\"end\">" + NumberText(std::round(v * 1e6) / 1e6) + "</text>\n";
    }
    svg += "</g>\n";
}

// A colour of its own for each curve: the curve's when it has one nobody took yet.
class Colours {
public:
    std::string Next(COLORREF own) {
        const std::string mine = ColourText(own);
        // Black counts as no colour. insert().second is true only for a colour not yet taken, and
        // both sources enter the same set, so a palette colour that a curve brought itself is not
        // handed out again. This relies on ColourText writing upper-case hex like the palette.
        if ((own & 0xFFFFFF) != 0 && m_Used.insert(mine).second) return mine;
        for (const char* p : kPalette)
            if (m_Used.insert(p).second) return p;
        return "#404040";
    }

private:
    std::set<std::string> m_Used;
};

} // namespace

std::string RenderSvg(const std::vector<DrawnGraph>& graphs, const std::string& title) {
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // Must come first: the code below reads graphs.front().
    if (graphs.empty()) {
        svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"960\" height=\"540\"><title>" +
               Escape(title) + "</title><text x=\"20\" y=\"40\">no graph</text></svg>\n";
        return svg;
    }
    const Frame f{XScale(graphs.front().axes.x), YScale(graphs)};
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + NumberText(kWidth) + "\" height=\"" +
           NumberText(kHeight) + "\" viewBox=\"0 0 " + NumberText(kWidth) + " " + NumberText(kHeight) +
           "\" font-family=\"sans-serif\" font-size=\"12\" data-plot-left=\"" + NumberText(kLeft) +
           "\" data-plot-top=\"" + NumberText(kTop) + "\" data-plot-right=\"" + NumberText(kRight) +
           "\" data-plot-bottom=\"" + NumberText(kBottom) + "\" data-x-low=\"" + NumberText(f.x.low) +
           "\" data-x-high=\"" + NumberText(f.x.high) + "\" data-x-log=\"" + (f.x.log ? "1" : "0") +
           "\" data-y-low=\"" + NumberText(f.y.low) + "\" data-y-high=\"" + NumberText(f.y.high) + "\">\n";
    svg += "<title>" + Escape(title) + "</title>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#FFFFFF\"/>\n";
    svg += "<defs><clipPath id=\"plot-area\"><rect x=\"" + Num(kLeft) + "\" y=\"" + Num(kTop) +
           "\" width=\"" + Num(kRight - kLeft) + "\" height=\"" + Num(kBottom - kTop) +
           "\"/></clipPath></defs>\n";
    Grid(svg, f);
    svg += "<rect class=\"frame\" x=\"" + Num(kLeft) + "\" y=\"" + Num(kTop) + "\" width=\"" +
           Num(kRight - kLeft) + "\" height=\"" + Num(kBottom - kTop) +
           "\" fill=\"none\" stroke=\"#606060\"/>\n";
    const auto& axes = graphs.front().axes;
    // Graphs whose y columns differ still share one scale, so the axis gets a combined title.
    const bool mixed = std::any_of(graphs.begin(), graphs.end(), [&](const DrawnGraph& g) {
        return std::strcmp(g.axes.y.column, axes.y.column) != 0;
    });
    svg += "<text class=\"axis-title x\" x=\"" + Num((kLeft + kRight) / 2) + "\" y=\"" + Num(kHeight - 20) +
           "\" text-anchor=\"middle\">" + Escape(axes.x.title) + "</text>\n";
    svg += "<text class=\"axis-title y\" transform=\"translate(18 " + Num((kTop + kBottom) / 2) +
           ") rotate(-90)\" text-anchor=\"middle\">" +
           Escape(mixed ? std::string("Gain (dB) / Phase (degrees)") : axes.y.title) + "</text>\n";

    Colours colours;
    std::string legend;
    int entry = 0;
    svg += "<g class=\"curves\" clip-path=\"url(#plot-area)\" fill=\"none\">\n";
    std::string labels;
    for (const DrawnGraph& g : graphs)
        for (int c = 0; c < g.block->count; ++c) {
            const structLogicGraphCurve& curve = g.block->curve[c];
            // Skipped before a colour or a legend row is taken.
            if (curve.points <= 0) continue;
            const std::string colour = colours.Next(curve.color);
            const bool handles = curve.style == GRAPH_STYLE_HANDLES;
            const int drag = tesmar::logic::DragCurveIndex(*g.block, c);
            std::string d;
            std::vector<std::pair<long, long>> placed; // label places taken, to stack labels of one spot
            for (int i = 0; i < curve.points; ++i) {
                // An infinite y becomes a huge finite one that a path can hold; the clip path
                // hides the part outside.
                const double x = f.X(curve.data[i].x), y = f.Y(std::clamp(curve.data[i].y, -1e6, 1e6));
                if (handles) {
                    const std::string r = Num(kHandleRadius), r2 = Num(2 * kHandleRadius);
                    // A circle as two half arcs from its left edge, since one path element holds
                    // all handles of the curve.
                    d += "M" + Num(x - kHandleRadius) + "," + Num(y) + " a" + r + "," + r + " 0 1,0 " + r2 +
                         ",0 a" + r + "," + r + " 0 1,0 -" + r2 + ",0 Z ";
                    const std::string text = (CurveLabel(curve).empty() ? "" : CurveLabel(curve) + " ") +
                                             std::to_string(drag) + "," + std::to_string(i);
                    // Spots are compared in whole units. A second handle of the curve at the same
                    // place gets its label 14 lower: for y 100 the labels sit at 92 and 106.
                    const std::pair<long, long> spot{std::lround(x), std::lround(y)};
                    const long stacked = std::count(placed.begin(), placed.end(), spot);
                    placed.push_back(spot);
                    labels += "<text class=\"handle-label\" x=\"" + Num(x + 8) + "\" y=\"" +
                              Num(y - 8 + 14.0 * static_cast<double>(stacked)) + "\" fill=\"" + colour +
                              "\">" + Escape(text) + "</text>\n";
                } else {
                    d += (i ? "L" : "M") + Num(x) + "," + Num(y) + " ";
                }
            }
            svg += "<path class=\"curve\" data-expression=\"" + std::to_string(g.expression) +
                   "\" data-curve=\"" + std::to_string(c) + "\" data-style=\"" + StyleName(curve.style) +
                   "\" stroke=\"" + colour + "\" stroke-width=\"2\"" +
                   (handles ? " fill=\"" + colour + "\" fill-opacity=\"0.35\"" : "") + " d=\"" + d + "\"/>\n";
            std::string name =
                std::string(g.keyword) + (graphs.size() > 1 ? " (" + std::to_string(g.expression) + ")" : "");
            if (handles)
                name += " handles " + std::to_string(drag);
            else if (curve.style == GRAPH_STYLE_TRANSFER)
                name += " transfer";
            if (!CurveLabel(curve).empty()) name += " " + Quoted(CurveLabel(curve));
            // Counts on past the limit, so that 23 curves give 20 rows and a last line for 3 more.
            ++entry;
            if (entry > kLegendEntries) continue; // the curve is drawn; the legend has no more room
            const double ly = kTop + 8 + (entry - 1) * 20;
            legend += handles ? "<circle cx=\"" + Num(kRight + 32) + "\" cy=\"" + Num(ly) + "\" r=\"" +
                                    Num(kHandleRadius) + "\" stroke=\"" + colour + "\" fill=\"" + colour +
                                    "\" fill-opacity=\"0.35\"/>\n"
                              : "<line x1=\"" + Num(kRight + 20) + "\" y1=\"" + Num(ly) + "\" x2=\"" +
                                    Num(kRight + 44) + "\" y2=\"" + Num(ly) + "\" stroke=\"" + colour +
                                    "\" stroke-width=\"2\"/>\n";
            legend += "<text x=\"" + Num(kRight + 52) + "\" y=\"" + Num(ly + 4) + "\">" + Escape(name) +
                      "</text>\n";
        }
    if (entry > kLegendEntries)
        legend += "<text x=\"" + Num(kRight + 20) + "\" y=\"" + Num(kTop + 12 + kLegendEntries * 20) +
                  "\">and " + std::to_string(entry - kLegendEntries) + " more</text>\n";
    // SVG paints in document order, so the labels lie over the curves. The legend has no clip
    // path, as it lies outside the plot area.
    svg += "</g>\n<g class=\"handle-labels\" clip-path=\"url(#plot-area)\">\n" + labels + "</g>\n";
    svg += "<g class=\"legend\">\n" + legend + "</g>\n</svg>\n";
    return svg;
}

} // namespace tool
