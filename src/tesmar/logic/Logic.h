// The base of every logic node: up to 35 owned argument nodes, what they produced in the
// last evaluation, the class's argument counts, the response type and graph block, and the
// offsets that bind the tree to controller numbers.
#pragma once

#include <tesmar/item/CtrlItem.h>
#include <tesmar/platform/Export.h>
#include <tesmar/platform/String.h>
#include <tesmar/platform/Types.h>

struct structLogicGraphBlock;
struct structControllerValue;
struct structControlDescriptionData;
class CCtrlPort;
class CLogicFIRTable;

// The kind of curve a node draws. Only 3, 4 and 5 carry meaning; every other value means
// "no curve of its own".
enum enumInputControlMode : int {
    INPUT_CONTROL_NONE = 0,
    INPUT_CONTROL_FREQUENCY = 3, // 409 points over the response grid
    INPUT_CONTROL_DYNAMICS = 4,  // 4-point transfer curve
    INPUT_CONTROL_TAPER = 5,     // 101-point control law
};

class TESMAR_API CLogic : public CCtrlItem {
public:
    static constexpr int kArgSlots = 35;

    CLogic();
    ~CLogic() override;
    CLogic(const CLogic&) = delete;
    CLogic& operator=(const CLogic&) = delete;

    // Virtual operations appended after the item's slot 25, in slot order.
    virtual void SetGroupOffset(int offset);                                             // 26
    virtual void SetControllerOffset(int offset);                                        // 27
    virtual void SetIndexString(const CStringW& text);                                   // 28
    virtual int MatchController(int controller, unsigned short value, int& matches);     // 29
    virtual int MatchController(structControllerValue* values, int count, int& matches); // 30
    virtual void SendController(CCtrlPort* port, structControlDescriptionData* description, int p3,
                                int p4);                           // 31
    virtual unsigned short GetController(int& count);              // 32
    virtual double GetLastValue();                                 // 33
    virtual int SetControlValue(unsigned short value);             // 34
    virtual int SetController(unsigned short controller);          // 35
    virtual int ControlModify(int delta, int low, int high);       // 36
    virtual void PrintLogic(CStringA& text);                       // 37
    virtual const char* GetTypeName();                             // 38
    virtual int GetControllerRange(int& low, int& high, int base); // 39
    virtual int Devaluate(int curve, int point, int axis, double value, int& controller, int& controllerValue,
                          int first);                            // 40
    virtual double Evaluate();                                   // 41
    virtual double Evaluate(CStringA& text);                     // 42
    virtual double EvaluateString(CStringA& text, double value); // 43
    virtual COLORREF GetColor(CStringA& text);                   // 44
    virtual int GetArgs();                                       // 45
    virtual void CalculateResponse();                            // 46
    virtual int IsType(const char* name);                        // 47

    // Parsing (text to tree) and line-break conversion; the tree belongs to the caller.
    static CLogic* ParseLogic(const CStringA& text, int& pos, int& errPos, CStringA& err);
    static CLogic* ParseLogic(const char* text, int& pos, int& errPos, char* errText, int errTextSize);
    static CLogic* ParseLogic(const char* text);
    static CLogic* ParseResponse(const char* text);
    static void ConvertNewLine(CStringA& text, int toEscape);

    // The process-wide FIR coefficient tables (FIRTable.h). DownloadFIRTable copies a table of
    // 1 ... 1024 taps for index 0 ... 15 and answers 1, or 0 for bad arguments; the list owns
    // what AddFIR_Filter gives it. Downloads and clearing raise the change counter.
    static int DownloadFIRTable(int index, int taps, float* coefs);
    static void AddFIR_Filter(CLogicFIRTable* table);
    static void ClearFIRTables();
    static void ClearFIR_Filters();

    CLogic* GetArg(int i) const;
    void SetArg(int i, CLogic* node);
    int IsTypeSend();
    structLogicGraphBlock* GetResponse() const { return m_Response; }
    enumInputControlMode GetResponseType() const { return m_ResponseType; }
    void SetResponseType(enumInputControlMode type);

    // Releases the graph block and every curve's point array.
    void ReleaseResponse();

    CLogic* m_Arg[kArgSlots] = {};
    double m_ArgValue[kArgSlots] = {};
    CStringA m_ArgString[kArgSlots];
    int m_ResponsePoints = 0;
    structLogicGraphBlock* m_Response = nullptr;
    int m_MaxArgs = kArgSlots;
    int m_MinArgs = 0;
    enumInputControlMode m_ResponseType = INPUT_CONTROL_FREQUENCY;
    int m_ControllerOffset = 0;
    int m_GroupOffset = 0;
    CStringW m_IndexString;
};
