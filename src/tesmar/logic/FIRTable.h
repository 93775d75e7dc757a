// FIR coefficient tables that the host computes or loads itself, kept in one process-wide
// list so that FIR nodes can draw their magnitude responses, and the process-wide change
// counter through which FIR nodes tell the host, by controller matching, that the set of
// downloaded tables changed.
#pragma once

#include <tesmar/item/CtrlItem.h>
#include <tesmar/platform/Export.h>

constexpr int kFIRTableMaxTaps = 1024;

// One table: up to 1024 single-precision coefficients, its index and the number of
// coefficients in use. The setters store what they are given and leave the change counter
// alone; SetTap ignores a position outside the table rather than write past it.
class TESMAR_API CLogicFIRTable : public CCtrlItem {
public:
    CLogicFIRTable();
    ~CLogicFIRTable() override;

    float* GetCoefs() { return m_Coefs; }
    int GetIndex() const { return m_Index; }
    int GetTaps() const { return m_Taps; }
    void SetIndex(int index) { m_Index = index; }
    void SetTaps(int taps) { m_Taps = taps; }
    void SetTap(int i, float value) {
        if (i >= 0 && i < kFIRTableMaxTaps) m_Coefs[i] = value;
    }

    float m_Coefs[kFIRTableMaxTaps] = {};
    int m_Index = 0;
    int m_Taps = 0;
};

// The process-wide list (g_FIRTables): an owning item list of the tables in the order they
// were added. Built on first use and destroyed at unload with every table in it.
CCtrlItem& FIRTableList();

// The coefficients and the tap count of the first table (head to tail, empty entries skipped)
// whose index is `index`; null and 0 when there is none. The tap count is the table's own,
// unchecked: readers limit it to 0 ... 1024.
float* FindFIRCoefs(int index);
int FindFIRTaps(int index);

// The current count: 0 at load, only grows.
int GetFIRTableChangeCount();

// Raises the count by one; called whenever the set of downloaded tables changes.
void RaiseFIRTableChangeCount();
