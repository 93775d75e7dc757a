// Arithmetic nodes.
#pragma once

#include <tesmar/logic/Logic.h>

// Declares the arithmetic operators of a logic tree, each a CLogic node that computes from its
// arguments through Evaluate. None of them binds a controller, so offsets, value matching and
// renumbering run through the inherited CLogic walks, which pass the call down to the nodes below
// and combine their results. Addition and subtraction also override Devaluate and
// CalculateResponse, while the other operators keep the base behaviour for both.
class TESMAR_API CEqual : public CLogic {
public:
    CEqual();
    ~CEqual() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    // An override on its own would hide any other Evaluate overload of CLogic from name lookup.
    // The using line above keeps them callable on this type, and the same pair is needed in each
    // class below.
    double Evaluate(CStringA& text) override;
};

class TESMAR_API CAdd : public CLogic {
public:
    CAdd();
    ~CAdd() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    // The controller number and its value are passed by reference, so an implementation can hand
    // both back beside the int result.
    int Devaluate(int curve, int point, int axis, double value, int& controller, int& controllerValue,
                  int first) override;
    double Evaluate(CStringA& text) override;
    void CalculateResponse() override;
};

class TESMAR_API CSubtract : public CLogic {
public:
    CSubtract();
    ~CSubtract() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    int Devaluate(int curve, int point, int axis, double value, int& controller, int& controllerValue,
                  int first) override;
    double Evaluate(CStringA& text) override;
    void CalculateResponse() override;
};

class TESMAR_API CMultiply : public CLogic {
public:
    CMultiply();
    ~CMultiply() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    double Evaluate(CStringA& text) override;
};

class TESMAR_API CSQRT : public CLogic {
public:
    CSQRT();
    ~CSQRT() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    double Evaluate(CStringA& text) override;
};

// A change in either argument is enough to report a change for the whole node: the inherited
// MatchController combines the results with OR, so 0 from one slot and 1 from the other give 1.
class TESMAR_API CDivide : public CLogic {
public:
    CDivide();
    ~CDivide() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    double Evaluate(CStringA& text) override;
};

class TESMAR_API CRecipricol : public CLogic {
public:
    CRecipricol();
    ~CRecipricol() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    double Evaluate(CStringA& text) override;
};

class TESMAR_API CInvert : public CLogic {
public:
    CInvert();
    ~CInvert() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    double Evaluate(CStringA& text) override;
};

class TESMAR_API CChangeSign : public CLogic {
public:
    CChangeSign();
    ~CChangeSign() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    double Evaluate(CStringA& text) override;
};

// GetControllerRange adds up over both arguments. With inputs on controllers 10 and 20, base 0 and
// low starting at -1, the range becomes 10 to 20 and the result is 2.
class TESMAR_API CPower : public CLogic {
public:
    CPower();
    ~CPower() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    double Evaluate(CStringA& text) override;
};

class TESMAR_API CSquare : public CLogic {
public:
    CSquare();
    ~CSquare() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    double Evaluate(CStringA& text) override;
};

// GetLastValue is not overridden, so it returns 0.0 here even when the argument is an input that
// holds a value.
class TESMAR_API CLn : public CLogic {
public:
    CLn();
    ~CLn() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    double Evaluate(CStringA& text) override;
};

class TESMAR_API CLog10 : public CLogic {
public:
    CLog10();
    ~CLog10() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    double Evaluate(CStringA& text) override;
};

class TESMAR_API CLog2Lin : public CLogic {
public:
    CLog2Lin();
    ~CLog2Lin() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    double Evaluate(CStringA& text) override;
};

class TESMAR_API CLin2Log : public CLogic {
public:
    CLin2Log();
    ~CLin2Log() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    double Evaluate(CStringA& text) override;
};
