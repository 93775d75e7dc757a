/*
 * Exercises the item that also serves as a linked list of child items: linking, lookups,
 * ownership, selection, name search, dates, views and copying. An ordinary list destroys its
 * children when it is cleared or destroyed, while the Remove calls only unlink them, so the tests
 * delete by hand just what they took out or never got in. Structural changes are followed by a
 * fresh walk over the links, and destruction is read from a counter of live instances. The
 * modified mark stays set until cleared, so a test resets it before the operation whose effect on
 * it matters.
 */
#include <tesmar/item/CtrlItem.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <vector>

namespace {

// Counts live instances so ownership faults show as a wrong count, not only under ASan.
struct Tracked : CCtrlItem {
    // The unnamed namespace gives this file its own counter. It is shared by the tests here, so a
    // test that uses it zeroes it first.
    static inline int live = 0;
    Tracked() { ++live; }
    // The override works because the base destructor is virtual: the list deletes through
    // CCtrlItem pointers, and the count still drops.
    ~Tracked() override { --live; }
};

// The caller owns the result until a list takes it. The default site of -1 equals the one a new
// item has.
CCtrlItem* Named(const char16_t* name, int site = -1) {
    auto* item = new CCtrlItem;
    item->SetName(name);
    item->m_SiteId = site;
    return item;
}

// Walks the list and checks the head/tail/next invariants; returns the items in order.
std::vector<CCtrlItem*> Items(const CCtrlItem& list) {
    std::vector<CCtrlItem*> out;
    // Head and tail are either both null or both set.
    EXPECT_EQ(list.m_Head == nullptr, list.m_Tail == nullptr);
    CMyNode* last = nullptr;
    for (CMyNode* n = list.m_Head; n; n = n->m_Next) {
        out.push_back(n->m_Item);
        last = n;
    }
    // For an empty list the loop never runs, so last stays null and must equal a null tail.
    EXPECT_EQ(last, list.m_Tail);
    if (list.m_Tail) {
        EXPECT_EQ(list.m_Tail->m_Next, nullptr);
    }
    EXPECT_EQ(static_cast<int>(out.size()), list.GetCount());
    return out;
}

// Only the addresses matter: two separate ints give two distinct view pointers, which must be
// stored and compared but never dereferenced.
int fakeView1, fakeView2;
CView* View1() { return reinterpret_cast<CView*>(&fakeView1); }
CView* View2() { return reinterpret_cast<CView*>(&fakeView2); }

} // namespace

TEST(CtrlItem, NewItemDefaults) {
    // The constructor stamps the creation date from the clock, so it is bracketed by two readings
    // instead of being compared with a fixed value.
    const double before = COleDateTime::GetCurrentTime().m_dt;
    CCtrlItem item;
    const double after = COleDateTime::GetCurrentTime().m_dt;
    EXPECT_TRUE(item.m_Name.IsEmpty());
    EXPECT_EQ(item.GetSiteId(), -1);
    EXPECT_EQ(item.IsEditable(), 1);
    EXPECT_EQ(item.IsModified(), 0);
    EXPECT_EQ(item.IsSelected(), 0);
    EXPECT_EQ(item.IsLocked(), 0);
    EXPECT_EQ(item.IsHidden(), 0);
    EXPECT_EQ(item.GetView(), nullptr);
    COleDateTime edit, created;
    item.GetEditDate(edit);
    item.GetCreationDate(created);
    EXPECT_EQ(edit.m_dt, 0.0);
    // An unset edit date is zero yet has the status valid, so the status does not tell it from a
    // real date.
    EXPECT_EQ(edit.GetStatus(), COleDateTime::valid);
    EXPECT_GE(created.m_dt, before);
    EXPECT_LE(created.m_dt, after);
    // Dates count days from 30 December 1899, which puts 40000 in July 2009. The bracket alone
    // would also accept a clock that returned 0 each time.
    EXPECT_GT(created.m_dt, 40000.0); // well after 2009
}

TEST(CtrlItem, AddAndInsertKeepInvariants) {
    CCtrlItem list;
    // The view must be set before the adds, because a child receives it at the moment it is
    // linked.
    list.SetView(View1());
    CCtrlItem *a = Named(u"a"), *b = Named(u"b"), *c = Named(u"c"), *d = Named(u"d");
    list.AddTail(b);
    list.AddHead(a);
    EXPECT_EQ(Items(list), (std::vector<CCtrlItem*>{a, b}));
    EXPECT_EQ(a->GetView(), View1());
    EXPECT_EQ(list.IsModified(), 1);

    // Inside the list: no view passed on, list not marked.
    list.SetModified(0);
    CMyNode* pos = list.Find(b);
    list.InsertBefore(pos, c);
    EXPECT_EQ(pos, list.Find(b)); // the position argument itself is untouched
    EXPECT_EQ(Items(list), (std::vector<CCtrlItem*>{a, c, b}));
    EXPECT_EQ(c->GetView(), nullptr);
    EXPECT_EQ(list.IsModified(), 0);

    // A null position appends behind the tail, still silently; AddTail then links behind it.
    CMyNode* none = nullptr;
    list.InsertBefore(none, d);
    EXPECT_EQ(list.GetTail(), d);
    EXPECT_EQ(list.IsModified(), 0);
    CCtrlItem* e = Named(u"e");
    list.AddTail(e);
    EXPECT_EQ(Items(list), (std::vector<CCtrlItem*>{a, c, b, d, e}));

    // At the head: goes through AddHead, so view and modified mark follow.
    CCtrlItem* f = Named(u"f");
    CMyNode* head = list.GetHeadPosition();
    list.SetModified(0);
    list.InsertBefore(head, f);
    EXPECT_EQ(list.GetHead(), f);
    EXPECT_EQ(f->GetView(), View1());
    EXPECT_EQ(list.IsModified(), 1);

    // A position from another list inserts nothing.
    CCtrlItem other;
    // An empty entry is enough to get a node that belongs to another list.
    other.AddTail(nullptr);
    CMyNode* foreign = other.GetHeadPosition();
    CCtrlItem* g = Named(u"g");
    // The null result means the list did not take g, so the test still owns it and deletes it.
    EXPECT_EQ(list.InsertBefore(foreign, g), nullptr);
    delete g;
    EXPECT_EQ(list.GetCount(), 6);
}

TEST(CtrlItem, RemovalKeepsInvariantsAndItems) {
    CCtrlItem list;
    CCtrlItem *a = Named(u"a"), *b = Named(u"b"), *c = Named(u"c");
    list.AddTail(a);
    list.SetModified(0);
    // This node is head and tail at once, so its removal has to clear both pointers.
    list.RemoveAt(list.GetHeadPosition()); // the only node
    EXPECT_EQ(list.m_Head, nullptr);
    EXPECT_EQ(list.m_Tail, nullptr);
    EXPECT_EQ(list.IsModified(), 0);

    // The removal freed no item, so a can be linked again.
    list.AddTail(a);
    list.AddTail(b);
    list.AddTail(c);
    list.RemoveTail();
    EXPECT_EQ(list.GetTail(), b);
    EXPECT_EQ(Items(list), (std::vector<CCtrlItem*>{a, b}));
    list.RemoveHead();
    EXPECT_EQ(Items(list), (std::vector<CCtrlItem*>{b}));
    // The node lives on the stack, so RemoveAt must find a node in its own chain before it unlinks
    // or frees anything.
    CMyNode stray;
    list.RemoveAt(&stray); // not in the list
    EXPECT_EQ(Items(list), (std::vector<CCtrlItem*>{b}));
    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
    // RemoveAll gave b back undestroyed, as RemoveHead did with a and RemoveTail with c; without
    // these deletes they would leak.
    delete a;
    delete b;
    delete c;
}

TEST(CtrlItem, MovesAndLookups) {
    CCtrlItem list;
    CCtrlItem *a = Named(u"a"), *b = Named(u"b"), *c = Named(u"c");
    list.AddTail(a);
    list.AddTail(b);
    list.AddTail(c);
    // c is the tail here, so the move must also set the tail back to b.
    list.MoveToHead(c);
    EXPECT_EQ(Items(list), (std::vector<CCtrlItem*>{c, a, b}));
    list.MoveToTail(c);
    EXPECT_EQ(Items(list), (std::vector<CCtrlItem*>{a, b, c}));
    // If the move linked this stack object in, the list would later try to delete it.
    CCtrlItem outsider;
    list.MoveToTail(&outsider);
    EXPECT_EQ(Items(list), (std::vector<CCtrlItem*>{a, b, c}));

    EXPECT_EQ(list.FindIndex(-1), nullptr);
    EXPECT_EQ(list.FindIndex(3), nullptr);
    EXPECT_EQ(list.FindAt(1), b);
    EXPECT_EQ(list.GetAtIndex(2), c);
    EXPECT_EQ(list.GetItemIndex(c), 2);
    EXPECT_EQ(list.FindIndexByItem(&outsider), -1);
    EXPECT_EQ(list.Find(nullptr), nullptr);

    // GetNext returns the item at pos and advances pos, which becomes null behind the tail. A
    // further call with null returns null.
    CMyNode* pos = list.GetHeadPosition();
    std::vector<CCtrlItem*> walked;
    while (pos)
        walked.push_back(list.GetNext(pos));
    EXPECT_EQ(walked, (std::vector<CCtrlItem*>{a, b, c}));
    EXPECT_EQ(list.GetNext(pos), nullptr);
}

TEST(CtrlItem, OwnershipAndReferenceLists) {
    Tracked::live = 0;
    {
        // The inner scope makes the owner's destructor run before the final count is read.
        CCtrlItem owner;
        owner.AddTail(new Tracked);
        // The empty entry checks that clearing copes with a node without an item.
        owner.AddTail(nullptr);
        owner.AddTail(new Tracked);
        EXPECT_EQ(Tracked::live, 2);

        CCtrlItem refs;
        // The flag stops refs from destroying what it lists. Without it, clearing refs would
        // delete the two items that owner still holds.
        refs.SetReferenceList(1);
        refs.SetView(View2());
        for (CMyNode* n = owner.m_Head; n; n = n->m_Next)
            refs.AddTail(n->m_Item);
        EXPECT_EQ(owner.GetHead()->GetView(), nullptr); // a reference list passes no view on
        refs.ClearAll();
        EXPECT_TRUE(refs.IsEmpty());
        EXPECT_EQ(Tracked::live, 2);

        owner.SetModified(0);
        owner.ClearAll();
        EXPECT_EQ(Tracked::live, 0);
        EXPECT_EQ(owner.IsModified(), 0);
        owner.AddTail(new Tracked);
        owner.AddTail(new Tracked);
    }
    EXPECT_EQ(Tracked::live, 0); // the destructor released the rest
}

TEST(CtrlItem, DeleteItemAndDeleteSelected) {
    Tracked::live = 0;
    CCtrlItem list;
    auto *a = new Tracked, *b = new Tracked, *c = new Tracked;
    list.AddTail(a);
    list.AddTail(b);
    list.AddTail(c);

    // The list's own flag blocks the deletion, although b itself is editable.
    list.m_Editable = 0;
    list.DeleteItem(b);
    EXPECT_EQ(Tracked::live, 3);
    list.m_Editable = 1;
    list.SetModified(0);
    list.DeleteItem(b);
    EXPECT_EQ(Tracked::live, 2);
    EXPECT_EQ(list.IsModified(), 1);
    // A stack object again: deleting it would be fatal, so DeleteItem has to look it up first.
    CCtrlItem outsider;
    list.SetModified(0);
    list.DeleteItem(&outsider);
    EXPECT_EQ(list.IsModified(), 0);

    list.DeleteSelectedItems(); // nothing selected: still marks the list
    EXPECT_EQ(list.IsModified(), 1);
    EXPECT_EQ(Tracked::live, 2);

    c->Select(1);
    c->m_Editable = 0; // not editable: survives
    a->Select(1);
    // b went earlier and a goes now, being selected and editable; c is selected but not editable,
    // which leaves a live count of 1.
    list.DeleteSelectedItems();
    EXPECT_EQ(Tracked::live, 1);
    EXPECT_EQ(Items(list), (std::vector<CCtrlItem*>{c}));
}

TEST(CtrlItem, SelectionRespectsLocks) {
    CCtrlItem list;
    std::vector<CCtrlItem*> kids;
    for (int i = 0; i < 5; ++i) {
        kids.push_back(new CCtrlItem);
        list.AddTail(kids.back());
    }
    kids[0]->SetLocked(1);
    kids[0]->Select(1);
    EXPECT_EQ(kids[0]->IsSelected(), 0);

    list.SelectItem(2, 1, 1);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(kids[i]->IsSelected(), i == 2 ? 1 : 0) << i;
    // The argument counts selected children, not list positions: the child at index 2 is selection
    // 0.
    EXPECT_EQ(list.GetSelection(0), kids[2]);
    EXPECT_EQ(list.GetSelection(1), nullptr);
    list.SelectItem(2, 0, 1);
    EXPECT_EQ(list.GetSelectionCount(), 0);

    // With a last argument of 0, the second call keeps the first selection. Selections are
    // numbered in list order, so child 3, though selected first, becomes selection 1 behind child
    // 1.
    list.SelectItem(kids[3], 1, 0);
    list.SelectItem(1, 1, 0);
    EXPECT_EQ(list.GetSelectionCount(), 2);
    EXPECT_EQ(list.GetSelection(1), kids[3]);

    EXPECT_EQ(list.IsAllSelected(), 0);
    list.SelectAll();
    EXPECT_EQ(list.GetSelectionCount(), 4); // the locked child stays out
    EXPECT_EQ(list.IsSelected(), 0);        // SelectAll does not select the list itself

    // Locking does not clear a selection; only the next Select does.
    kids[4]->SetLocked(1);
    EXPECT_EQ(kids[4]->IsSelected(), 1);
    // Children 0 and 4 are locked, but 1 to 3 are selected and unlocked, so the answer is 0 until
    // the loop below locks them all.
    EXPECT_EQ(list.GetSelectionLocked(), 0);
    for (auto* k : kids)
        k->SetLocked(1);
    EXPECT_NE(list.GetSelectionLocked(), 0);
    // Selecting a locked child clears its flag, so the count falls from 4 to 0.
    list.SelectAll();
    EXPECT_EQ(list.GetSelectionCount(), 0);
    CCtrlItem empty;
    // An empty list answers 0 to both questions, not true for want of a counterexample.
    EXPECT_EQ(empty.GetSelectionLocked(), 0);
    EXPECT_EQ(empty.IsAllSelected(), 0);
}

TEST(CtrlItem, UnselectAllDeselectsLeavesOnly) {
    CCtrlItem root;
    auto* inner = new CCtrlItem;
    auto* leaf1 = new CCtrlItem;
    auto* leaf2 = new CCtrlItem;
    inner->AddTail(leaf1);
    root.AddTail(inner);
    root.AddTail(leaf2);
    for (CCtrlItem* i : {static_cast<CCtrlItem*>(&root), inner, leaf1, leaf2})
        i->Select(1);
    // The call descends root, inner, leaf1 and then leaf2, and clears the flag only where an item
    // has no children. A lone item is its own leaf, as the last case shows.
    root.UnselectAll();
    EXPECT_EQ(root.IsSelected(), 1);
    EXPECT_EQ(inner->IsSelected(), 1);
    EXPECT_EQ(leaf1->IsSelected(), 0);
    EXPECT_EQ(leaf2->IsSelected(), 0);

    CCtrlItem lone;
    lone.Select(1);
    lone.UnselectAll();
    EXPECT_EQ(lone.IsSelected(), 0);
}

TEST(CtrlItem, MakeSelectionList) {
    CCtrlItem list;
    auto *a = Named(u"a"), *b = Named(u"b");
    list.AddTail(a);
    list.AddTail(b);
    b->Select(1);
    CCtrlItem refs;
    // Needed because a 0 in the next call puts b itself into refs; as an owner, refs would destroy
    // it a second time.
    refs.SetReferenceList(1);
    list.MakeSelectionList(&refs, 0);
    EXPECT_EQ(Items(refs), (std::vector<CCtrlItem*>{b}));
    // This one stays an owning list, since a 1 fills it with duplicates that it must destroy
    // itself.
    CCtrlItem copies;
    list.MakeSelectionList(&copies, 1);
    ASSERT_EQ(copies.GetCount(), 1);
    EXPECT_NE(copies.GetHead(), b);
    EXPECT_EQ(copies.GetHead()->m_Name, CStringW(u"b"));
    // A null target must simply be survived.
    list.MakeSelectionList(nullptr, 1);
}

TEST(CtrlItem, NameSearch) {
    CCtrlItem list;
    list.AddTail(nullptr);
    // Same name but site 4, and placed first: a search that ignored the site would return this
    // item instead of gainer.
    CCtrlItem* other = Named(u"GAINER", 4);
    CCtrlItem* gainer = Named(u"GAINER", 5);
    // An empty name is no prefix of other names: searching "x" on site 5 finds nothing, and
    // searching "" skips gainer and returns this item.
    CCtrlItem* empty = Named(u"", 5);
    list.AddTail(other);
    list.AddTail(gainer);
    list.AddTail(empty);

    struct Case {
        const char16_t* name;
        int site, exact;
        CCtrlItem* want;
    };
    const Case cases[] = {
        {u"gain", 5, 0, gainer},                                // prefix, case folded
        {u"gain", 5, 1, nullptr},                               // exact needs the whole name
        {u"GAINER", 5, 1, gainer}, {u"gainer 2", 5, 0, gainer}, // either may be the prefix
        {u"gain", 7, 0, nullptr},                               // another site never matches
        {u"", 5, 0, empty},                                     // two empty names match
        {u"x", 5, 0, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list.FindItemByNameId(CStringW(c.name), c.site, c.exact), c.want) << c.exact;
    CCtrlItem none;
    EXPECT_EQ(none.FindItemByNameId(CStringW(u"a"), -1, 0), nullptr);
}

TEST(CtrlItem, NamesDatesAndModifiedMark) {
    CCtrlItem item;
    CStringW name(u"Mix");
    item.SetName(name);
    EXPECT_EQ(item.IsModified(), 1);
    item.SetModified(0);
    // The cast selects the pointer overload, which takes null as no new name.
    item.SetName(static_cast<const CStringW*>(nullptr));
    EXPECT_EQ(item.m_Name, CStringW(u"Mix")); // unchanged, but still marked
    EXPECT_EQ(item.IsModified(), 1);
    CStringW out;
    // The name is copied into out, and the returned pointer refers to the item's own string; a
    // null target skips only the copy.
    EXPECT_EQ(item.GetName(out), &item.m_Name);
    EXPECT_EQ(out, CStringW(u"Mix"));
    EXPECT_EQ(item.GetName(static_cast<CStringW*>(nullptr)), &item.m_Name);

    COleDateTime zero(0.0);
    const double before = COleDateTime::GetCurrentTime().m_dt;
    // A zero creation date is replaced by the current time, hence the clock reading before it,
    // whereas a zero edit date is stored as given.
    item.SetCreationDate(zero);
    EXPECT_GE(item.m_CreationDate.m_dt, before);
    item.SetEditDate(zero);
    EXPECT_EQ(item.m_EditDate.m_dt, 0.0);
    // The invalid status shows that value and status are both taken over without a check.
    COleDateTime some(45000.25, COleDateTime::invalid);
    item.SetCreationDate(&some);
    EXPECT_EQ(item.m_CreationDate.m_dt, 45000.25);
    EXPECT_EQ(item.m_CreationDate.GetStatus(), COleDateTime::invalid);
    item.SetEditDate(static_cast<const COleDateTime*>(nullptr));
    EXPECT_EQ(item.m_EditDate.m_dt, 0.0);
}

TEST(CtrlItem, SetViewFollowsWholeSubtree) {
    CCtrlItem root;
    root.SetReferenceList(1);
    auto* inner = new CCtrlItem;
    auto* leaf = new CCtrlItem;
    inner->AddTail(leaf);
    root.AddTail(inner);
    root.AddTail(nullptr);
    root.SetView(View2()); // also through a reference list
    EXPECT_EQ(inner->GetView(), View2());
    EXPECT_EQ(leaf->GetView(), View2());
    // Makes root an owner again, so that its destructor frees inner and, through it, leaf.
    root.SetReferenceList(0);
}

TEST(CtrlItem, CopyDuplicatesChildrenAndIsModified) {
    CCtrlItem src;
    src.SetName(u"src");
    src.m_Selected = 1;
    src.SetLocked(1); // the copy takes the flag as stored, not through Select
    src.m_SiteId = 9;
    src.SetHidden(1);
    src.SetCurrentItem(3);
    src.SetView(View1());
    auto* kid = Named(u"kid");
    src.AddTail(kid);
    src.AddTail(nullptr);
    // Cleared so that the mark found on the copy must come from copying, not from the source.
    src.SetModified(0);

    CCtrlItem copy(&src);
    EXPECT_EQ(copy.m_Name, CStringW(u"src"));
    EXPECT_EQ(copy.m_Selected, 1);
    EXPECT_EQ(copy.m_Locked, 1);
    EXPECT_EQ(copy.m_SiteId, 9);
    EXPECT_EQ(copy.m_Hidden, 1);
    EXPECT_EQ(copy.m_CurrentItem, 3);
    EXPECT_EQ(copy.GetView(), nullptr);
    EXPECT_EQ(copy.IsModified(), 1);
    ASSERT_EQ(copy.GetCount(), 1); // the empty entry is not copied
    // Both lists own their children, so a shared kid would be destroyed twice.
    EXPECT_NE(copy.GetHead(), kid);
    EXPECT_EQ(copy.GetHead()->m_Name, CStringW(u"kid"));

    // Without children there is no AddTail that could set the mark, so the copy must set it
    // itself.
    CCtrlItem bare;
    bare.SetModified(0);
    CCtrlItem bareCopy(&bare);
    EXPECT_EQ(bareCopy.IsModified(), 1);
}

TEST(CtrlItem, ByteSwaps) {
    EXPECT_EQ(CCtrlItem::ByteSwap32U(0x12345678u), 0x78563412u);
    EXPECT_EQ(CCtrlItem::ByteSwap16U(0x1234), 0x3412);
    // The input is negative, so a plain right shift by 24 would smear the sign and give -1; the
    // top byte must arrive alone as 255.
    EXPECT_EQ(CCtrlItem::ByteSwap32S(static_cast<std::int32_t>(0xFF000000u)), 0xFF);
    // Bytes 3F 80 00 00 in memory are 1.0 on a big-endian machine: reversed, 1.0 here.
    const unsigned char bytes[4] = {0x3F, 0x80, 0x00, 0x00};
    float f;
    // Copying the bytes sets the exact bit pattern without a numeric conversion.
    std::memcpy(&f, bytes, 4);
    EXPECT_EQ(CCtrlItem::ByteSwap32F(f), 1.0f);
}
