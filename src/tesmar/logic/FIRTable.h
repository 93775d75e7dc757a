// FIR coefficient tables that the host computes or loads itself, kept in one process-wide
// list so that FIR nodes can draw their magnitude responses, and the process-wide change
// counter through which FIR nodes tell the host, by controller matching, that the set of
// downloaded tables changed.
#pragma once

#include <tesmar/item/CtrlItem.h>
#include <tesmar/platform/Export.h>

namespace tesmar::logic {
inline constexpr int kFIRTableMaxTaps = 1024;
} // namespace tesmar::logic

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
        if (i >= 0 && i < tesmar::logic::kFIRTableMaxTaps) m_Coefs[i] = value;
    }

    float m_Coefs[tesmar::logic::kFIRTableMaxTaps] = {};
    int m_Index = 0;
    int m_Taps = 0;
};
