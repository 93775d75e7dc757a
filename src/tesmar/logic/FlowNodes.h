// Selection, limiting, memory and branching nodes.
#pragma once

#include <tesmar/logic/Logic.h>

// Maps linearly between two spans given as arguments, so it keeps no state of its own between
// evaluations.
class TESMAR_API CLogicRange : public CLogic {
public:
    CLogicRange();
    ~CLogicRange() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    // The using-declaration keeps the other Evaluate overloads of CLogic callable here; this
    // override alone would hide them.
    double Evaluate(CStringA& text) override;
};

class TESMAR_API CSelectIn : public CLogic {
public:
    CSelectIn();
    ~CSelectIn() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    double Evaluate(CStringA& text) override;
};

class TESMAR_API CSelectOut : public CLogic {
public:
    CSelectOut();
    ~CSelectOut() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    double Evaluate(CStringA& text) override;
};

class TESMAR_API CLimit : public CLogic {
public:
    CLimit();
    ~CLimit() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    double Evaluate(CStringA& text) override;
};

// Holds state per instance: two Last nodes in one tree remember separately.
class TESMAR_API CLast : public CLogic {
public:
    CLast();
    ~CLast() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    double Evaluate(CStringA& text) override;

    // Starts at 0 with an empty string beside it, which is what the first evaluation reports.
    double m_LastValue = 0.0;
    CStringA m_LastString;
};

// Overrides sending, inverse evaluation, colour and response besides the value, because each of
// them has to follow the branch that the condition picks.
class TESMAR_API CIfElse : public CLogic {
public:
    CIfElse();
    ~CIfElse() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    void SendController(CCtrlPort* port, structControlDescriptionData* description, int p3, int p4) override;
    int Devaluate(int curve, int point, int axis, double value, int& controller, int& controllerValue,
                  int first) override;
    double Evaluate(CStringA& text) override;
    COLORREF GetColor(CStringA& text) override;
    void CalculateResponse() override;
};

class TESMAR_API CLogicCounter : public CLogic {
public:
    CLogicCounter();
    ~CLogicCounter() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    double Evaluate(CStringA& text) override;

    double m_Count = 0.0;
    // Trigger value of the previous evaluation, needed to tell a rising edge from a trigger that
    // stays on. It starts at 0, so a trigger that is non-zero at the first evaluation counts.
    double m_PrevTrigger = 0.0;
};
