// Nodes that take controller values from a unit or send them to it.
#pragma once

#include <tesmar/logic/Logic.h>

// Declares the nodes that tie a logic tree to numbered controllers. A received value enters at the
// root through MatchController, travels down the CLogic walk, and is stored by the nodes whose
// number matches, which then report whether anything changed. GetController, GetControllerRange
// and ControlModify use the same stored numbers to report and renumber them. Offsets must be set
// before values are matched, since they take part in the comparison for most bindings.
class TESMAR_API CLogicInput : public CLogic {
public:
    CLogicInput();
    ~CLogicInput() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    void SetGroupOffset(int offset) override;
    void SetControllerOffset(int offset) override;
    int MatchController(int controller, unsigned short value, int& matches) override;
    // Nested nodes are served first, then this one. Entries 5=10 and 5=20 for a node on controller
    // 5 add 2 to matches and leave 20 as the last value. A null list leaves only the result of the
    // walk.
    int MatchController(structControllerValue* values, int count, int& matches) override;
    unsigned short GetController(int& count) override;
    double GetLastValue() override;
    // The node's own number moves only when it lies within low to high, and the result is held to
    // 0 to 10000: 9990 moved by 20 becomes 10000.
    int ControlModify(int delta, int low, int high) override;
    // A low of -1 marks an empty range. Controller 5 with base 100 then sets both low and high to
    // 105, and later nodes only widen that range.
    int GetControllerRange(int& low, int& high, int base) override;
    double Evaluate(CStringA& text) override;

    // Stays at -1 while unbound. With number 5 and offsets that sum to 100, the node matches
    // incoming controller 105.
    int m_Controller = -1;
    double m_LastValue = -1.0;
    // Lets the next matching value count as a change even if it equals m_LastValue, and is cleared
    // once that value is taken. Changing an offset sets it again.
    int m_ForceUpdate = 1;
};

// Offset setters and ControlModify come from CLogicInput, so a new offset still forces an update
// although matching ignores offsets.
class TESMAR_API CLogicInputNo : public CLogicInput {
public:
    CLogicInputNo();
    ~CLogicInputNo() override;
    const char* GetTypeName() override;
    int MatchController(int controller, unsigned short value, int& matches) override;
    int MatchController(structControllerValue* values, int count, int& matches) override;
    unsigned short GetController(int& count) override;
    // The base is left out for this node's own number but still passed to nested nodes: with base
    // 100, number 7 here covers 7, while a nested CLogicInput on 7 covers 107.
    int GetControllerRange(int& low, int& high, int base) override;
};

class TESMAR_API CLogicSend : public CLogic {
public:
    CLogicSend();
    ~CLogicSend() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    void SetGroupOffset(int offset) override;
    void SetControllerOffset(int offset) override;
    int MatchController(int controller, unsigned short value, int& matches) override;
    int MatchController(structControllerValue* values, int count, int& matches) override;
    unsigned short GetController(int& count) override;
    double GetLastValue() override;
    int ControlModify(int delta, int low, int high) override;
    int GetControllerRange(int& low, int& high, int base) override;
    double Evaluate(CStringA& text) override;

    int m_Controller = -1;
    double m_LastValue = -1.0;
    int m_ForceUpdate = 1;
};

class TESMAR_API CLogicSendStereo : public CLogic {
public:
    CLogicSendStereo();
    ~CLogicSendStereo() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    void SetGroupOffset(int offset) override;
    void SetControllerOffset(int offset) override;
    int MatchController(int controller, unsigned short value, int& matches) override;
    int MatchController(structControllerValue* values, int count, int& matches) override;
    void SendController(CCtrlPort* port, structControlDescriptionData* description, int p3, int p4) override;
    unsigned short GetController(int& count) override;
    double GetLastValue() override;
    int ControlModify(int delta, int low, int high) override;
    int GetControllerRange(int& low, int& high, int base) override;
    double Evaluate(CStringA& text) override;

    int m_Controller = -1;
    // Renumbered and included in the range independently of m_Controller, so either one may be
    // unbound.
    int m_Controller2 = -1;
    double m_LastValue = -1.0;
    int m_ForceUpdate = 1;
};

class TESMAR_API CLogicSendNo : public CLogicSend {
public:
    CLogicSendNo();
    ~CLogicSendNo() override;
    const char* GetTypeName() override;
    int MatchController(int controller, unsigned short value, int& matches) override;
    int MatchController(structControllerValue* values, int count, int& matches) override;
    unsigned short GetController(int& count) override;
    int GetControllerRange(int& low, int& high, int base) override;
};

// Listens to two blocks of controllers: one per link from m_LinkController, and two per link from
// m_AreaController. A number that falls in both blocks updates both tables and adds 2 to matches.
class TESMAR_API CLogicCombiner : public CLogic {
public:
    CLogicCombiner();
    ~CLogicCombiner() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    int MatchController(int controller, unsigned short value, int& matches) override;
    int MatchController(structControllerValue* values, int count, int& matches) override;
    unsigned short GetController(int& count) override;
    int ControlModify(int delta, int low, int high) override;
    int GetControllerRange(int& low, int& high, int base) override;
    double Evaluate(CStringA& text) override;

    int m_LinkController = 0;
    int m_AreaController = 0;
    // Indexed by distance from m_LinkController: with first number 100 and controller offset 10,
    // controller 112 sets entry 2.
    unsigned short m_LinkState[32] = {};
    unsigned short m_LinkAreas[64] = {};
    int m_LinkCount = 0;
    // Splits the value range into steps. Five areas give a step of 16383.75, so 40000 selects area
    // 2 and 65535 selects area 4.
    int m_AreaCount = 0;
    double m_Result = 0.0;
};

class TESMAR_API CLogicOutput : public CLogic {
public:
    CLogicOutput();
    ~CLogicOutput() override;
    const char* GetTypeName() override;
    using CLogic::Evaluate;
    // Returns 1 without walking further. The walk above does not stop there, so each output it
    // reaches takes the same value.
    int SetControlValue(unsigned short value) override;
    double Evaluate(CStringA& text) override;

    double m_OutputValue = 0.0;
};
