// The evaluation tests' view of a tree: trees come from the shared builder (factory and SetArg,
// no parser); As and Eval read what evaluation made of them.
#pragma once

#include "support/LogicTree.h"

#include <gtest/gtest.h>

#include <string>

namespace evaltest {

using namespace testsupport;

template <class T> T* As(CLogic* node) {
    auto* typed = dynamic_cast<T*>(node);
    EXPECT_NE(typed, nullptr) << "node is a " << (node ? node->GetTypeName() : "null");
    return typed;
}

// Evaluates and returns the display string; the value goes to *value when given.
inline std::string Eval(CLogic& node, double* value = nullptr) {
    CStringA text("stale");
    const double v = node.Evaluate(text);
    if (value) *value = v;
    return text.str();
}

} // namespace evaltest
