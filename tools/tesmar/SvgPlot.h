// A plot of the graphs a tree draws, as an SVG document: the axes of the response type (a
// logarithmic frequency axis from 15 Hz to 24 kHz with decade and 1-2-5 lines, dB or degrees;
// input and output dB for dynamics; position and output percent for tapers), every curve in a
// colour of its own, handle points drawn and labelled with the numbers a drag names them by
// (DRAG_CURVE,POINT), and a legend.
//
// The root element carries the plot's frame and spans (data-plot-*, data-x-*, data-y-*), so that
// a reader can tell where a number lands.
#pragma once

#include "GraphOutput.h"

#include <string>
#include <vector>

namespace tool {

std::string RenderSvg(const std::vector<DrawnGraph>& graphs, const std::string& title);

} // namespace tool
