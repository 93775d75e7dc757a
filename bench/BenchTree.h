// Trees for the benchmarks, built node by node so that no parse cost enters a measurement.
#pragma once

#include <tesmar/logic/LogicNodes.h>
#include <tesmar/logic/detail/ClassTable.h>

#include <initializer_list>
#include <string>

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

// The 31-band graphic equaliser of the response benchmarks: boosts and cuts, the Q mode and a
// handle, 34 argument nodes.
inline std::string GraphicEq31Text() {
    std::string text = "GraphicEQ(31,1";
    for (int k = 0; k < 31; ++k) {
        text += ',';
        text += std::to_string((k * 7) % 25 - 12);
    }
    return text + ",Color(0,128,255))";
}

} // namespace bench
