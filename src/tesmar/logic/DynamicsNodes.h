// Dynamics, AGC, taper and FIR nodes.
#pragma once

#include <tesmar/logic/Logic.h>

// Overriding Evaluate(CStringA&) would hide the base's Evaluate() without arguments, so the
// using-declaration brings it back; the other three classes do the same.
class TESMAR_API CLogicFIR : public CLogic {
public:
    CLogicFIR();
    ~CLogicFIR() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    int MatchController(int controller, unsigned short value, int& matches) override;
    int MatchController(structControllerValue* values, int count, int& matches) override;
    // Non-zero means the node answered; Answer in DisplayInverse.cpp calls with first 1, then with
    // 0 for the second channel.
    int Devaluate(int curve, int point, int axis, double value, int& controller, int& controllerValue,
                  int first) override;
    double Evaluate(CStringA& text) override;
    COLORREF GetColor(CStringA& text) override;
    void CalculateResponse() override;

    int m_FIRChangeCount = -1;
};

// Unlike CLogicFIR, it leaves both MatchController overloads to the base class.
class TESMAR_API CLogicDynamics : public CLogic {
public:
    CLogicDynamics();
    ~CLogicDynamics() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    int Devaluate(int curve, int point, int axis, double value, int& controller, int& controllerValue,
                  int first) override;
    double Evaluate(CStringA& text) override;
    COLORREF GetColor(CStringA& text) override;
    void CalculateResponse() override;
};

class TESMAR_API CLogicAGC : public CLogic {
public:
    CLogicAGC();
    ~CLogicAGC() override;
    // The name matches neither Format nor IfElse, so the walk from a display to its control ends
    // here with null.
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    int Devaluate(int curve, int point, int axis, double value, int& controller, int& controllerValue,
                  int first) override;
    double Evaluate(CStringA& text) override;
    COLORREF GetColor(CStringA& text) override;
    void CalculateResponse() override;
};

// Declares no Devaluate, so a drag that reaches it runs the inherited one.
class TESMAR_API CLogicTaper : public CLogic {
public:
    CLogicTaper();
    ~CLogicTaper() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    double Evaluate(CStringA& text) override;
    COLORREF GetColor(CStringA& text) override;
    void CalculateResponse() override;
};
