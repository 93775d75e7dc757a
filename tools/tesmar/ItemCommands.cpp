// Item archives: show what a file holds, and write a small one to try things with.
#include "Commands.h"

#include <tesmar/item/CtrlItem.h>

#include <cstdio>
#include <memory>
#include <string>

namespace tool {
namespace {

void Show(CCtrlItem* item, int depth) {
    std::printf("%*s%s%s%s%s\n", depth * 2, "",
                item->m_Name.IsEmpty() ? "(unnamed)" : item->m_Name.ToUtf8().c_str(),
                item->IsSelected() ? " [selected]" : "", item->IsLocked() ? " [locked]" : "",
                item->IsModified() ? " [modified]" : "");
    for (CMyNode* n = item->GetHeadPosition(); n; n = n->m_Next)
        if (n->m_Item) Show(n->m_Item, depth + 1);
}

int ShowArchive(const std::string& path) {
    std::string error;
    const auto file = OpenArchiveFile(path, false, &error);
    if (!file) {
        std::fprintf(stderr, "cannot open %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    CCtrlItem root;
    root.Serialize(file.get(), false);
    Show(&root, 0);
    if (file->Failed()) {
        std::fprintf(stderr, "load stopped: %s (the items above were read completely)\n",
                     file->Error().c_str());
        return 2;
    }
    return 0;
}

int WriteSample(const std::string& path) {
    // A new file only: never overwrite or follow a file someone else put there.
    std::string error;
    const auto file = OpenArchiveFile(path, true, &error);
    if (!file) {
        std::fprintf(stderr, "cannot create %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    CCtrlItem root;
    root.SetName(u"Mix");
    for (const char16_t* name : {u"Input", u"EQ", u"Output"}) {
        auto* child = new CCtrlItem;
        child->SetName(name);
        root.AddTail(child);
    }
    root.GetAtIndex(1)->Select(1);
    root.Serialize(file.get(), true);
    if (file->Failed()) {
        std::fprintf(stderr, "write failed: %s\n", file->Error().c_str());
        return 1;
    }
    std::printf("wrote %s\n", path.c_str());
    return 0;
}

} // namespace

void AddItemCommands(CLI::App& app) {
    auto* archive = app.add_subcommand("archive", "Item archives");
    archive->require_subcommand(1);
    auto* show = archive->add_subcommand("show", "Print the item tree an archive holds");
    static std::string showPath;
    show->add_option("file", showPath, "Archive file")->required()->check(CLI::ExistingFile);
    show->callback([] { Status() = ShowArchive(showPath); });
    auto* sample = archive->add_subcommand("sample", "Write a small archive (refuses to overwrite)");
    static std::string samplePath;
    sample->add_option("file", samplePath, "New archive file")->required();
    sample->callback([] { Status() = WriteSample(samplePath); });
}

} // namespace tool
