// What the numbers of a node's graph are: the quantity and unit of x and y, and the span a plot
// shows them over. They follow from the node's response type, and for frequency graphs from
// whether the curve is a level in dB or, for all-pass filters, a phase in degrees.
#pragma once

#include <tesmar/platform/Export.h>

class CLogic;
struct structLogicGraphBlock;

namespace tesmar::logic {

struct GraphAxis {
    const char* quantity; // "frequency", "gain", "phase", "input", "output", "position"
    const char* unit;     // "Hz", "dB", "deg", "%"
    const char* column;   // a column name with the unit: "frequency_hz", "gain_db", ...
    const char* title;    // for a plot: "Frequency (Hz)"
    double low, high;     // the span a plot shows at least (x: exactly)
    bool logarithmic;
};

struct GraphAxes {
    GraphAxis x, y;
};

// The axes of the graph `node` draws in its response type (frequency for any type other than
// dynamics and taper).
TESMAR_API GraphAxes AxesOf(CLogic& node);

// Whether a frequency graph of `node` is a phase: an all-pass filter, or a sum, difference or
// choice whose graph arguments are all phases.
TESMAR_API bool DrawsPhase(CLogic& node);

// The number inverse evaluation knows handle curve `curve` of `block` by (its drag curve), or -1
// for a curve that is no handle curve: the handle curves follow the node's first curve (its own
// response or transfer curve), so they count from the second curve of the block on.
TESMAR_API int DragCurveIndex(const structLogicGraphBlock& block, int curve);

} // namespace tesmar::logic
