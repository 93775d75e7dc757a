// A host in a few lines: builds an item tree, archives it to memory, loads it back and
// makes a logic node and a control port, using only the installed headers and library. On
// Windows it is the host the library is made for: it includes <windows.h> first, in full
// (neither lean nor without min and max), and passes its own wide text.
#if defined(_WIN32)
#include <windows.h>
#endif

#include <tesmar/item/CtrlItem.h>
#include <tesmar/logic/LogicNodes.h>
#include <tesmar/module/TesmarApp.h>
#include <tesmar/net/CtrlPort.h>

#include <cstdio>
#include <cstring>

#if defined(_WIN32)
// The other order, in a file of its own.
int WindowsAfterTheLibrary();
#endif

int main() {
    CCtrlItem root;
    root.SetName(u"Mix");
    auto* child = new CCtrlItem;
#if defined(_WIN32)
    child->SetName(L"Gain");
#else
    child->SetName(u"Gain");
#endif
    root.AddTail(child);

    CMemoryArchiveFile file;
    root.Serialize(&file, true);
    file.Rewind();
    CCtrlItem loaded;
    loaded.Serialize(&file, false);
    if (file.Failed() || loaded.GetCount() != 1) {
        std::printf("archive round trip failed: %s\n", file.Error().c_str());
        return 1;
    }
    CStringW name;
    loaded.GetHead()->GetName(name);

    CAdd add;
    std::printf("%zu archive bytes, child %s, node %s with %d to %d arguments\n", file.Bytes().size(),
                name.ToUtf8().c_str(), add.GetTypeName(), add.m_MinArgs, add.m_MaxArgs);
    // The control port needs no network until an operation asks for a port.
    CCtrlPort port;
    CStringW type;
    CCtrlPort::GetHardwareTypeName(25, type);
    add.SendController(&port, nullptr, 0, 0);
    std::printf("control port in mode %d, type 25 is %s\n", static_cast<int>(port.GetConnectionMode()),
                type.ToUtf8().c_str());

    // The library's start-up (sockets) runs on the host's first call; a host may also ask.
    if (!tesmar::module::TheApp().InitInstance()) {
        std::printf("start-up refused\n");
        return 1;
    }
#if defined(_WIN32)
    // What a Windows host sees with <windows.h> in front: its own types and macros agree with
    // the library's, members keep their names, wide text goes in as L"...".
    const COLORREF colour = RGB(1, 2, 3);
    const COleDateTime now = COleDateTime::GetCurrentTime();
    std::uint16_t counted[8];
    CCtrlPort::GetPascalValue(counted, L"abc", 8);
    wchar_t back[8];
    CCtrlPort::SetPascalValue(back, 8, counted);
    wchar_t label[32];
    CCtrlPort::GetHardwareTypeName(25, label, 32);
    if (colour != 0x030201 || now.GetStatus() != COleDateTime::valid || counted[0] != 3 ||
        std::wcscmp(back, L"abc") != 0 || CStringW(label) != type || !(name == L"Gain") ||
        WindowsAfterTheLibrary() != 0) {
        std::printf("the Windows host view disagrees\n");
        return 1;
    }
    std::printf("windows host ok: %ls\n", name.ToWide().c_str());
#endif
    std::printf("consumer ok\n");
    return 0;
}
