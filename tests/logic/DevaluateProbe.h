// Shared by the inverse-evaluation tests: trees come from logic text, as the host builds them,
// and every answer is read together with whether the out parameters were touched.
#pragma once

#include "support/LogicTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace devaltest {

using testsupport::Parse;
using testsupport::Tree;

// What the out parameters hold before a call: an answer that leaves them alone keeps these.
constexpr int kUntouched = -77;

struct Answer {
    int result = 0;
    int controller = kUntouched;
    int controllerValue = kUntouched;
    bool Untouched() const { return controller == kUntouched && controllerValue == kUntouched; }
};

inline Answer Solve(CLogic& node, int curve, int point, int axis, double value, int first = 1) {
    Answer a;
    a.result = node.Devaluate(curve, point, axis, value, a.controller, a.controllerValue, first);
    return a;
}

// Evaluates and calculates the responses, as the host does before the user can drag anything.
inline void Draw(CLogic& root) {
    root.Evaluate();
    root.CalculateResponse();
}

// The controller value arrives from the unit and the control is evaluated again: the display
// value that the control then shows.
inline double ShowPosition(CLogic& control, int controller, int position) {
    int matches = 0;
    control.MatchController(controller, static_cast<unsigned short>(position), matches);
    return control.Evaluate();
}

// A linear control whose position reads as a value with three decimals: position
// 32768 + 1000 v shows v, for v from -32.768 to 32.767. A route that converts the wanted value
// on its way shows the converted value through it. `shown` is the value of its first evaluation.
inline std::string Probe(int controller, double shown = 0.0) {
    const int position = static_cast<int>(std::lround(shown * 1000.0 + 32768.0));
    return "LinearControl( " + std::to_string(controller) + ", -32.768, 32.767, 0, 65535, " +
           std::to_string(position) + " )";
}
inline double ProbeValue(int controllerValue) { return (controllerValue - 32768) / 1000.0; }

} // namespace devaltest
