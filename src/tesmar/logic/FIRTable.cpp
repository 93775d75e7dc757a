// The process-wide FIR table list and the static operations of CLogic that manage it.
#include <tesmar/logic/FIRTable.h>
#include <tesmar/logic/Logic.h>
#include <tesmar/logic/detail/FIRTableList.h>

#include <new>

using namespace tesmar::logic;

CLogicFIRTable::CLogicFIRTable() = default;
CLogicFIRTable::~CLogicFIRTable() = default;

// A function-local static: built on first use, so no other static's initialisation can find
// it unbuilt, and destroyed at unload after everything built before that first use.
CCtrlItem& tesmar::logic::FIRTableList() {
    static CCtrlItem g_FIRTables;
    return g_FIRTables;
}

namespace {

CLogicFIRTable* FindTable(int index) {
    for (CMyNode* n = FIRTableList().GetHeadPosition(); n; n = n->m_Next) {
        auto* table = dynamic_cast<CLogicFIRTable*>(n->m_Item);
        if (table && table->GetIndex() == index) return table;
    }
    return nullptr;
}

} // namespace

float* tesmar::logic::FindFIRCoefs(int index) {
    CLogicFIRTable* table = FindTable(index);
    return table ? table->GetCoefs() : nullptr;
}

int tesmar::logic::FindFIRTaps(int index) {
    CLogicFIRTable* table = FindTable(index);
    return table ? table->GetTaps() : 0;
}

// A table already in the list is not added a second time: the list would destroy it twice.
void CLogic::AddFIR_Filter(CLogicFIRTable* table) {
    CCtrlItem& list = FIRTableList();
    if (table && list.Find(table)) return;
    list.AddTail(table);
}

// An existing table of the same index is not replaced: it stays in front, and lookups keep
// finding it until the tables are cleared.
int CLogic::DownloadFIRTable(int index, int taps, float* coefs) {
    if (taps < 1 || taps > kFIRTableMaxTaps || index < 0 || index > 15 || !coefs) return 0;
    auto* table = new (std::nothrow) CLogicFIRTable;
    if (!table) return 0;
    table->SetName(u"FIR");
    table->SetTaps(taps);
    table->SetIndex(index);
    for (int i = 0; i < taps; ++i)
        table->SetTap(i, coefs[i]);
    AddFIR_Filter(table);
    RaiseFIRTableChangeCount();
    return 1;
}

void CLogic::ClearFIRTables() {
    RaiseFIRTableChangeCount();
    FIRTableList().ClearAll();
}

void CLogic::ClearFIR_Filters() { ClearFIRTables(); }
