// Numbers, literals, strings, formats, colours and the plain controller node.
#pragma once

#include <tesmar/logic/Logic.h>

class TESMAR_API CFormat : public CLogic {
public:
    CFormat();
    ~CFormat() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    double Evaluate(CStringA& text) override;
};

class TESMAR_API CGetInt : public CLogic {
public:
    CGetInt();
    ~CGetInt() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    double Evaluate(CStringA& text) override;
};

class TESMAR_API CLogicController : public CLogic {
public:
    CLogicController();
    ~CLogicController() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    unsigned short GetController(int& count) override;
    int SetController(unsigned short controller) override;
    int ControlModify(int delta, int low, int high) override;
    double Evaluate(CStringA& text) override;

    int m_Controller = -1;
};

class TESMAR_API CLiteral : public CLogic {
public:
    CLiteral();
    ~CLiteral() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    int MatchController(int controller, unsigned short value, int& matches) override;
    int MatchController(structControllerValue* values, int count, int& matches) override;
    void PrintLogic(CStringA& text) override;
    double Evaluate(CStringA& text) override;
    double EvaluateString(CStringA& text, double value) override;
    void CalculateResponse() override;

    void SetValue(const CStringA& value) { m_Value = value; }
    void SetValue(const char* value) { m_Value = value; }

    CStringA m_Value;
};

class TESMAR_API CNumber : public CLogic {
public:
    CNumber();
    ~CNumber() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    int MatchController(int controller, unsigned short value, int& matches) override;
    int MatchController(structControllerValue* values, int count, int& matches) override;
    void PrintLogic(CStringA& text) override;
    double Evaluate(CStringA& text) override;
    void CalculateResponse() override;

    void SetValue(double value) { m_Value = value; }

    double m_Value = 0.0;
};

class TESMAR_API CColor : public CLogic {
public:
    CColor();
    ~CColor() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    double Evaluate(CStringA& text) override;
    COLORREF GetColor(CStringA& text) override;
    void CalculateResponse() override;
};
