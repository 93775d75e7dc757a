// Trees for the benchmarks, built node by node so that no parse cost enters a measurement.
#pragma once

#include <tesmar/logic/LogicNodes.h>
#include <tesmar/logic/detail/ClassTable.h>

#include <initializer_list>

namespace bench {

inline CLogic* Node(const char* keyword, std::initializer_list<CLogic*> args) {
    CLogic* node = tesmar::logic::CreateLogicNode(keyword);
    int slot = 0;
    for (CLogic* arg : args)
        node->SetArg(slot++, arg);
    return node;
}

inline CLogic* Number(double value) {
    auto* node = new CNumber;
    node->SetValue(value);
    return node;
}

inline CLogic* Literal(const char* text) {
    auto* node = new CLiteral;
    node->SetValue(text);
    return node;
}

} // namespace bench
