// Logic trees for the tests, made the two ways a test needs: from the keyword factory
// (N("Add", {Num(1), Num(2)}), nullptr for an empty slot), so that a test of evaluation,
// printing or drawing does not depend on the parser; or from text (Parse), as the host makes
// them.
#pragma once

#include <tesmar/logic/LogicNodes.h>
#include <tesmar/logic/detail/ClassTable.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace testsupport {

using Tree = std::unique_ptr<CLogic>;

// `node` with `args` in slots 0, 1, ...
inline CLogic* With(CLogic* node, std::initializer_list<CLogic*> args) {
    int slot = 0;
    for (CLogic* arg : args)
        node->SetArg(slot++, arg);
    return node;
}

// A node of the keyword's class with `args` in slots 0, 1, ...; an unknown keyword is a test
// failure and gives a plain node (which still takes the arguments, so nothing leaks).
inline CLogic* N(const char* keyword, std::initializer_list<CLogic*> args = {}) {
    CLogic* node = tesmar::logic::CreateLogicNode(keyword);
    if (!node) {
        ADD_FAILURE() << "no node class for " << keyword;
        node = new CLogic;
    }
    return With(node, args);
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

// The tree of a logic text; a failed parse is a test failure and gives an empty container, so
// that the test goes on to its own checks instead of following a null tree.
inline Tree Parse(const std::string& text) {
    CLogic* tree = CLogic::ParseLogic(text.c_str());
    EXPECT_NE(tree, nullptr) << "cannot parse " << text;
    return Tree(tree ? tree : new CLogic);
}

} // namespace testsupport
