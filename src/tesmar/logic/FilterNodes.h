// Filter and equaliser nodes: each draws its frequency response and handle points.
#pragma once

#include <tesmar/logic/Logic.h>

// Three required arguments, then the handle in slot 3. CParametricFF inherits Devaluate from here,
// so a change to that override reaches both nodes.
class TESMAR_API CParametric : public CLogic {
public:
    CParametric();
    ~CParametric() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    // controller and controllerValue are non-const references, so the call can change the caller's
    // variables.
    int Devaluate(int curve, int point, int axis, double value, int& controller, int& controllerValue,
                  int first) override;
    // Hands over to CLogic::Evaluate, so the number returned is the base's and not a filter
    // result. Without the using-declaration above, this override would hide any other Evaluate
    // overloads of the base.
    double Evaluate(CStringA& text) override;
    // Passes text on to the node in slot 3 and returns that node's colour. With the slot empty,
    // CLogic::GetColor decides instead.
    COLORREF GetColor(CStringA& text) override;
    void CalculateResponse() override;
};

// Takes one more required argument than CParametric, which moves the handle to slot 4. It derives
// from CLogic directly, so changes to CParametric do not carry over.
class TESMAR_API CLogicFlexEQ : public CLogic {
public:
    CLogicFlexEQ();
    ~CLogicFlexEQ() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    int Devaluate(int curve, int point, int axis, double value, int& controller, int& controllerValue,
                  int first) override;
    double Evaluate(CStringA& text) override;
    COLORREF GetColor(CStringA& text) override;
    void CalculateResponse() override;
};

// Replaces the response but keeps CParametric's Devaluate, so the arguments that Devaluate relies
// on must stay in the same slots for both classes.
class TESMAR_API CParametricFF : public CParametric {
public:
    CParametricFF();
    ~CParametricFF() override;
    const char* GetTypeName() override;
    using CParametric::Evaluate;
    // Runs through CParametric::Evaluate, so work added there also happens for this node.
    double Evaluate(CStringA& text) override;
    // Names slot 3 itself instead of inheriting the choice, so moving the handle means changing
    // both this override and CParametric's.
    COLORREF GetColor(CStringA& text) override;
    void CalculateResponse() override;
};

// Five required arguments, then the handle in slot 5. CHighpass inherits both Devaluate and
// GetColor from this class.
class TESMAR_API CHighpass1 : public CLogic {
public:
    CHighpass1();
    ~CHighpass1() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    int Devaluate(int curve, int point, int axis, double value, int& controller, int& controllerValue,
                  int first) override;
    double Evaluate(CStringA& text) override;
    COLORREF GetColor(CStringA& text) override;
    void CalculateResponse() override;
};

// Has no GetColor of its own, so moving the handle in CHighpass1 moves it here too.
class TESMAR_API CHighpass : public CHighpass1 {
public:
    CHighpass();
    ~CHighpass() override;
    const char* GetTypeName() override;
    using CHighpass1::Evaluate;
    double Evaluate(CStringA& text) override;
    void CalculateResponse() override;
};

class TESMAR_API CRumble : public CLogic {
public:
    CRumble();
    ~CRumble() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    int Devaluate(int curve, int point, int axis, double value, int& controller, int& controllerValue,
                  int first) override;
    double Evaluate(CStringA& text) override;
    COLORREF GetColor(CStringA& text) override;
    void CalculateResponse() override;
};

// Slots 0 to 8 are required and 9 to 12 are optional, with two of the optional slots able to
// supply the colour.
class TESMAR_API CProgBandpass1 : public CLogic {
public:
    CProgBandpass1();
    ~CProgBandpass1() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    int Devaluate(int curve, int point, int axis, double value, int& controller, int& controllerValue,
                  int first) override;
    double Evaluate(CStringA& text) override;
    // Slot 9 wins when both 9 and 10 are filled. When both are empty, slot 10 is tried, found
    // empty, and the base colour is used.
    COLORREF GetColor(CStringA& text) override;
    void CalculateResponse() override;
};

class TESMAR_API CProgBandpass : public CProgBandpass1 {
public:
    CProgBandpass();
    ~CProgBandpass() override;
    const char* GetTypeName() override;
    using CProgBandpass1::Evaluate;
    double Evaluate(CStringA& text) override;
    void CalculateResponse() override;
};

// Has the same argument limits and handle slot as CHighpass1, but no shared code below CLogic, so
// a change to one has to be repeated in the other.
class TESMAR_API CLowpass1 : public CLogic {
public:
    CLowpass1();
    ~CLowpass1() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    int Devaluate(int curve, int point, int axis, double value, int& controller, int& controllerValue,
                  int first) override;
    double Evaluate(CStringA& text) override;
    COLORREF GetColor(CStringA& text) override;
    void CalculateResponse() override;
};

// Keeps the limits of 5 and 7 that CLowpass1 sets, unlike CHighpass, which lowers its maximum.
class TESMAR_API CLowpass : public CLowpass1 {
public:
    CLowpass();
    ~CLowpass() override;
    const char* GetTypeName() override;
    using CLowpass1::Evaluate;
    double Evaluate(CStringA& text) override;
    void CalculateResponse() override;
};

// Two required arguments, then the handle in slot 2.
class TESMAR_API CLowShelf : public CLogic {
public:
    CLowShelf();
    ~CLowShelf() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    int Devaluate(int curve, int point, int axis, double value, int& controller, int& controllerValue,
                  int first) override;
    double Evaluate(CStringA& text) override;
    COLORREF GetColor(CStringA& text) override;
    void CalculateResponse() override;
};

class TESMAR_API CHighShelf : public CLogic {
public:
    CHighShelf();
    ~CHighShelf() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    int Devaluate(int curve, int point, int axis, double value, int& controller, int& controllerValue,
                  int first) override;
    double Evaluate(CStringA& text) override;
    COLORREF GetColor(CStringA& text) override;
    void CalculateResponse() override;
};

// Despite the name, this is not derived from CLowShelf. It takes a third required argument, so its
// handle is in slot 3 where CLowShelf has it in slot 2.
class TESMAR_API CLowShelf1 : public CLogic {
public:
    CLowShelf1();
    ~CLowShelf1() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    int Devaluate(int curve, int point, int axis, double value, int& controller, int& controllerValue,
                  int first) override;
    double Evaluate(CStringA& text) override;
    COLORREF GetColor(CStringA& text) override;
    void CalculateResponse() override;
};

// Stands to CHighShelf as CLowShelf1 does to CLowShelf: a separate class with one more required
// argument and the handle one slot later.
class TESMAR_API CHighShelf1 : public CLogic {
public:
    CHighShelf1();
    ~CHighShelf1() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    int Devaluate(int curve, int point, int axis, double value, int& controller, int& controllerValue,
                  int first) override;
    double Evaluate(CStringA& text) override;
    COLORREF GetColor(CStringA& text) override;
    void CalculateResponse() override;
};

class TESMAR_API CNode : public CLogic {
public:
    CNode();
    ~CNode() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    int Devaluate(int curve, int point, int axis, double value, int& controller, int& controllerValue,
                  int first) override;
    double Evaluate(CStringA& text) override;
    // Reads slot 2, although slot 1 is the first optional argument, so a lone optional argument
    // does not affect the colour.
    COLORREF GetColor(CStringA& text) override;
    void CalculateResponse() override;
};

class TESMAR_API CCD_Horn : public CLogic {
public:
    CCD_Horn();
    ~CCD_Horn() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    int Devaluate(int curve, int point, int axis, double value, int& controller, int& controllerValue,
                  int first) override;
    double Evaluate(CStringA& text) override;
    COLORREF GetColor(CStringA& text) override;
    void CalculateResponse() override;
};

class TESMAR_API CAllpass : public CLogic {
public:
    CAllpass();
    ~CAllpass() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    int Devaluate(int curve, int point, int axis, double value, int& controller, int& controllerValue,
                  int first) override;
    double Evaluate(CStringA& text) override;
    COLORREF GetColor(CStringA& text) override;
    void CalculateResponse() override;
};

// The one node here with no Devaluate override of its own or from a filter base, so CLogic's
// version answers for it.
class TESMAR_API CSmallSpeakerEQ : public CLogic {
public:
    CSmallSpeakerEQ();
    ~CSmallSpeakerEQ() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    double Evaluate(CStringA& text) override;
    COLORREF GetColor(CStringA& text) override;
    void CalculateResponse() override;
};

class TESMAR_API CLogicGraphicEQ : public CLogic {
public:
    CLogicGraphicEQ();
    ~CLogicGraphicEQ() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    int Devaluate(int curve, int point, int axis, double value, int& controller, int& controllerValue,
                  int first) override;
    double Evaluate(CStringA& text) override;
    // The slot depends on the band count in m_ArgValue[0], which Evaluate refreshes, so evaluate
    // first or the colour follows an old count. An empty slot 0 counts as 0 bands, whatever value
    // is stored.
    COLORREF GetColor(CStringA& text) override;
    void CalculateResponse() override;
};
