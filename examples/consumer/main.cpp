// A host in a few lines: builds an item tree, archives it to memory, loads it back and
// makes a logic node and a control port, using only the installed headers and library.
#include <tesmar/item/CtrlItem.h>
#include <tesmar/logic/LogicNodes.h>
#include <tesmar/net/CtrlPort.h>

#include <cstdio>

int main() {
    CCtrlItem root;
    root.SetName(u"Mix");
    auto* child = new CCtrlItem;
    child->SetName(u"Gain");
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
    std::printf("consumer ok\n");
    return 0;
}
