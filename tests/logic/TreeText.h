// Shared by the parser and printer tests: a structural dump of a tree that does not go through
// the printer (hand-made trees come from support/LogicTree.h).
#pragma once

#include <tesmar/logic/LogicNodes.h>

#include <charconv>
#include <string>

namespace tree_text {

// Type(arg,arg) with numbers in their shortest exact form and literals quoted; containers
// list their child items as {a;b}.
inline std::string Dump(CLogic* node) {
    if (!node) return "null";
    if (auto* n = dynamic_cast<CNumber*>(node)) {
        char buffer[64];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, n->m_Value);
        return std::string(buffer, r.ptr);
    }
    if (auto* l = dynamic_cast<CLiteral*>(node)) return "\"" + l->m_Value.str() + "\"";
    std::string out = node->GetTypeName();
    if (node->GetHeadPosition()) {
        out += "{";
        for (CMyNode* p = node->GetHeadPosition(); p; p = p->m_Next) {
            if (p != node->GetHeadPosition()) out += ";";
            out += Dump(dynamic_cast<CLogic*>(p->m_Item));
        }
        return out + "}";
    }
    out += "(";
    for (int i = 0; i < CLogic::kArgSlots; ++i) {
        if (!node->m_Arg[i]) continue;
        if (i > 0) out += ",";
        out += Dump(node->m_Arg[i]);
    }
    return out + ")";
}

} // namespace tree_text
