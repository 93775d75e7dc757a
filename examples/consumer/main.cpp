// A host in a few lines: builds an item tree, archives it to memory, loads it back and
// makes a logic node, using only the installed headers and library.
#include <tesmar/item/CtrlItem.h>
#include <tesmar/logic/LogicNodes.h>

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
    std::printf("consumer ok\n");
    return 0;
}
