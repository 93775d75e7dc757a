// Truth and comparison nodes.
#pragma once

#include <tesmar/logic/Logic.h>

class TESMAR_API CAnd : public CLogic {
public:
    CAnd();
    ~CAnd() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    double Evaluate(CStringA& text) override;
};

class TESMAR_API CBitAnd : public CLogic {
public:
    CBitAnd();
    ~CBitAnd() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    double Evaluate(CStringA& text) override;
};

class TESMAR_API COr : public CLogic {
public:
    COr();
    ~COr() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    double Evaluate(CStringA& text) override;
};

class TESMAR_API CNot : public CLogic {
public:
    CNot();
    ~CNot() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    double Evaluate(CStringA& text) override;
};

class TESMAR_API CXor : public CLogic {
public:
    CXor();
    ~CXor() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    double Evaluate(CStringA& text) override;
};

class TESMAR_API COver : public CLogic {
public:
    COver();
    ~COver() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    double Evaluate(CStringA& text) override;
};

class TESMAR_API CUnder : public CLogic {
public:
    CUnder();
    ~CUnder() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    double Evaluate(CStringA& text) override;
};
