// A Windows host as the library is made for: <windows.h> first, in full (neither lean nor without
// min and max), then the library; its own wide text goes in as L"...".
#include <windows.h>

#include <tesmar/item/CtrlItem.h>
#include <tesmar/logic/LogicNodes.h>
#include <tesmar/module/TesmarApp.h>
#include <tesmar/net/CtrlPort.h>

#include <cstdint>
#include <cwchar>

int WindowsBeforeTheLibrary() {
    const COLORREF colour = RGB(1, 2, 3);
    const COleDateTime now = COleDateTime::GetCurrentTime(); // GetCurrentTime is a macro here
    std::uint16_t counted[8];
    CCtrlPort::GetPascalValue(counted, L"abc", 8);
    wchar_t back[8];
    CCtrlPort::SetPascalValue(back, 8, counted);
    wchar_t label[32];
    CCtrlPort::GetHardwareTypeName(25, label, 32);
    CStringW type;
    CCtrlPort::GetHardwareTypeName(25, type);
    CCtrlItem item;
    item.SetName(L"Gain");
    CStringW name;
    item.GetName(name);
    const bool ok = colour == 0x030201 && now.GetStatus() == COleDateTime::valid && counted[0] == 3 &&
                    std::wcscmp(back, L"abc") == 0 && CStringW(label) == type && name == L"Gain" &&
                    name.ToWide() == L"Gain" && tesmar::module::TheApp().InitInstance();
    return ok ? 0 : 1;
}
