// Shared by the response tests: trees come from the evaluation tests' builder (factory and
// SetArg, no parser); Draw sets the response type, evaluates and calculates, as the host does.
#pragma once

#include "logic/EvalTree.h"

#include <tesmar/response/GraphBlock.h>

#include <gtest/gtest.h>

#include <string>

namespace resptest {

using namespace evaltest;

inline void Draw(CLogic& root, int type = 3) {
    root.SetResponseType(static_cast<enumInputControlMode>(type));
    root.Evaluate();
    root.CalculateResponse();
}

inline const structLogicGraphBlock& Block(const CLogic& node) {
    static const structLogicGraphBlock kNone{};
    EXPECT_NE(node.GetResponse(), nullptr);
    return node.GetResponse() ? *node.GetResponse() : kNone;
}

inline std::string Label(const structLogicGraphCurve& c) { return std::string(c.label); }

// Node(x, y, Color(r, g, b), Literal label): a node with one handle curve.
inline CLogic* HandleNode(double x, double y, COLORREF rgb, const char* label) {
    return N("Node",
             {Num(x), Num(y), N("Color", {Num(rgb & 0xFF), Num((rgb >> 8) & 0xFF), Num((rgb >> 16) & 0xFF)}),
              Lit(label)});
}

// The colour that a Color node with three arguments evaluates to: alpha 255 on top.
constexpr COLORREF Opaque(COLORREF rgb) { return rgb | 0xFF000000u; }

} // namespace resptest
