// What a tesmar_logic handle holds: the tree and what the C interface remembers about it.
#pragma once

#include <tesmar/logic/Logic.h>

#include <memory>
#include <string>
#include <vector>

namespace tesmar::capi {

class CLogicHandle {
public:
    explicit CLogicHandle(CLogic* root) : m_Root(root) {}

    CLogic& Root() { return *m_Root; }
    // The expressions: the children of a sequence, else the root alone.
    std::vector<CLogic*> Expressions();

    // The first evaluation binds the controller numbers; operations that read them make sure it
    // happened.
    void EnsureEvaluated();
    void Evaluate();

    bool m_Evaluated = false;
    double m_Value = 0.0;
    std::string m_Display; // UTF-8
    int m_ControllerOffset = 0;
    int m_GroupOffset = 0;

    // One curve of the last response: the node whose block holds it and its index there.
    struct structCurveRef {
        CLogic* node;
        int block;
        int expression;
    };
    bool m_Responded = false;
    int m_Kind = 0;
    std::vector<structCurveRef> m_Curves;

private:
    std::unique_ptr<CLogic> m_Root;
};

} // namespace tesmar::capi
