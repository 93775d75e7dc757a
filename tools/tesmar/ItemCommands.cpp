// Item archives: show what a file holds, and write a small one to try things with.
#include "Commands.h"

#include <tesmar/item/CtrlItem.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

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
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    CFdArchiveFile file(fd);
    CCtrlItem root;
    root.Serialize(&file, false);
    ::close(fd);
    Show(&root, 0);
    if (file.Failed()) {
        std::fprintf(stderr, "load stopped: %s (the items above were read completely)\n",
                     file.Error().c_str());
        return 2;
    }
    return 0;
}

int WriteSample(const std::string& path) {
    // O_EXCL: never overwrite or follow a file someone else put there.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "cannot create %s: %s\n", path.c_str(), std::strerror(errno));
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
    CFdArchiveFile file(fd);
    root.Serialize(&file, true);
    ::close(fd);
    if (file.Failed()) {
        std::fprintf(stderr, "write failed: %s\n", file.Error().c_str());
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
