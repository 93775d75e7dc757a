// Builds logic trees for evaluation tests straight from the factory, so that the tests do not
// depend on the parser: N("Add", {Num(1), Num(2)}), with nullptr for an empty slot.
#pragma once

#include <tesmar/logic/LogicNodes.h>
#include <tesmar/logic/detail/ClassTable.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string_view>

namespace evaltest {

using Tree = std::unique_ptr<CLogic>;

inline CLogic* N(const char* keyword, std::initializer_list<CLogic*> args = {}) {
    CLogic* node = tesmar::logic::CreateLogicNode(keyword);
    if (!node) {
        ADD_FAILURE() << "no node class for " << keyword;
        node = new CLogic;
    }
    int slot = 0;
    for (CLogic* arg : args)
        node->SetArg(slot++, arg);
    return node;
}

inline CNumber* Num(double value) {
    auto* node = new CNumber;
    node->m_Value = value;
    return node;
}

inline CLiteral* Lit(const char* text) {
    auto* node = new CLiteral;
    // Assigning the char pointer directly trips a g++ 12 -Wrestrict false positive at -O2.
    node->m_Value = CStringA(std::string_view(text));
    return node;
}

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
