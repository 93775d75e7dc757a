// A Windows host that includes the library before <windows.h> (full, with its min and max).
#include <tesmar/item/CtrlItem.h>
#include <tesmar/logic/LogicNodes.h>
#include <tesmar/net/CtrlPort.h>
#include <tesmar/net/IPCommPort.h>

#include <windows.h>

int WindowsAfterTheLibrary() {
    // GetCurrentTime is a macro now; the call still reaches the date class.
    const COleDateTime now = COleDateTime::GetCurrentTime();
    const COLORREF colour = RGB(255, 0, 0);
    CCtrlItem item;
    item.SetName(L"Late");
    CStringW name;
    item.GetName(name);
    return now.GetStatus() == COleDateTime::valid && colour == 0xFF && name == L"Late" ? 0 : 1;
}
