// The base of every logic node: up to 35 owned argument nodes, what they produced in the
// last evaluation, the class's argument counts, the response type and graph block, and the
// offsets that bind the tree to controller numbers.
#pragma once

#include <tesmar/item/CtrlItem.h>
#include <tesmar/platform/Export.h>
#include <tesmar/platform/String.h>
#include <tesmar/platform/Types.h>

#include <cstddef>
#include <new>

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

// The 35 argument slots of one kind (nodes, values or strings) of a node, read and written like
// the array they stand for: slots[i], range-for, and a pointer to slot 0 where one is asked
// for. The storage comes into being on the first write and goes with the node, so a node whose
// slots are never written (a number, a literal, an empty argument list, an evaluated leaf)
// costs one null pointer per kind instead of 35 values. Reading never allocates through a
// const node or At(); a slot never written reads as T() (null, 0.0, the empty string).
// Non-const access (slots[i] on a non-const node, begin(), the pointer) gives storage that can
// be written and so makes it exist. sizeof differs from the array's: use size().
template <class T> class CArgSlots {
public:
    static constexpr int kCount = 35;

    CArgSlots() = default;
    ~CArgSlots() { delete[] m_Slots; }
    CArgSlots(const CArgSlots&) = delete;
    CArgSlots& operator=(const CArgSlots&) = delete;

    T& operator[](int i) { return Storage()[i]; }
    const T& operator[](int i) const { return m_Slots ? m_Slots[i] : kUnwritten[i]; }
    // Slot i, without making storage.
    const T& At(int i) const { return (*this)[i]; }
    // Slot i back to T(), without making storage.
    void Reset(int i) {
        if (m_Slots) m_Slots[i] = T();
    }
    // Makes the storage if it is not there yet; false when memory is short (nothing throws).
    bool Allocate() noexcept {
        if (!m_Slots) m_Slots = new (std::nothrow) T[kCount]();
        return m_Slots != nullptr;
    }
    bool IsAllocated() const { return m_Slots != nullptr; }

    operator T*() { return Storage(); }
    operator const T*() const { return m_Slots ? m_Slots : kUnwritten; }
    T* begin() { return Storage(); }
    T* end() { return Storage() + kCount; }
    const T* begin() const { return m_Slots ? m_Slots : kUnwritten; }
    const T* end() const { return begin() + kCount; }
    static constexpr std::size_t size() { return kCount; }

private:
    T* Storage() {
        if (!m_Slots) m_Slots = new T[kCount]();
        return m_Slots;
    }

    // What unwritten slots read as, shared by every node.
    inline static const T kUnwritten[kCount]{};
    T* m_Slots = nullptr;
};

class TESMAR_API CLogic : public CCtrlItem {
public:
    static constexpr int kArgSlots = CArgSlots<CLogic*>::kCount;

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

    // Bounds of one parse, far above any module's logic (a few KB, a few hundred nodes): a text
    // longer than kMaxParseText characters fails whole ("Logic text too long", at the position
    // of the limit), and a parse that would make more than kMaxParseNodes nodes (ParseResponse:
    // all its expressions together) stops there ("Logic has too many nodes", at the
    // expression that would exceed it). Nesting is bounded at 200 levels ("Logic nested too
    // deeply"). Syntax errors keep the language's four messages.
    static constexpr int kMaxParseText = 8 << 20;
    static constexpr int kMaxParseNodes = 1 << 21;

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

    CArgSlots<CLogic*> m_Arg;
    CArgSlots<double> m_ArgValue;
    CArgSlots<CStringA> m_ArgString;
    int m_ResponsePoints = 0;
    structLogicGraphBlock* m_Response = nullptr;
    int m_MaxArgs = kArgSlots;
    int m_MinArgs = 0;
    enumInputControlMode m_ResponseType = INPUT_CONTROL_FREQUENCY;
    int m_ControllerOffset = 0;
    int m_GroupOffset = 0;
    CStringW m_IndexString;
};
