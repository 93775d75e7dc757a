/*
 * Runs a tree of items: each item holds its own flags, name, dates and view, and a singly linked
 * chain of nodes that point at child items. Nodes and items have separate lifetimes: the removal
 * calls free nodes alone, the deletion calls destroy items too, and clearing destroys children
 * unless m_ReferenceList is set. Head and tail change together in every operation that links or
 * unlinks, because appending relies on the tail. Selection and lookup walk one level of children,
 * while view changes and unselecting go down the tree. Additions at either end also mark the list
 * modified and hand an owned child the view.
 */
#include <tesmar/item/CtrlItem.h>

#include <tesmar/platform/detail/Invariant.h>

#include <cstring>

namespace {

// The list invariants: the head is null exactly when the tail is; the tail ends the chain.
// Constant time, so every operation that runs in constant time can afford it.
bool EndsAgree(const CCtrlItem& list) {
    // With one end null the comparison holds only if the other is null too, so a list with a head
    // but no tail fails here.
    if (!list.m_Head || !list.m_Tail) return list.m_Head == list.m_Tail;
    return list.m_Tail->m_Next == nullptr;
}

// The whole chain: following m_Next from the head ends at the tail without looping. The
// number of nodes, or -1 when the chain is broken. Linear, so only operations that walk the
// list anyway check it, and the checks never change what an operation costs.
int ChainLength(const CCtrlItem& list) {
    if (!EndsAgree(list)) return -1;
    // A loop would never reach the tail: a pointer that steps twice as fast meets the slow one.
    for (const CMyNode *slow = list.m_Head, *fast = list.m_Head; fast && fast->m_Next;) {
        slow = slow->m_Next;
        fast = fast->m_Next->m_Next;
        // With two nodes A and B linked in a circle, the first round leaves slow on B and fast on
        // A, and the second puts both on A, so the result is -1. A sound chain runs fast off the
        // end first. The count below would not terminate on a loop, so this test has to come
        // before it.
        if (slow == fast) return -1;
    }
    int count = 0;
    const CMyNode* last = nullptr;
    for (const CMyNode* n = list.m_Head; n; n = n->m_Next, ++count)
        last = n;
    // An empty list passes as well: last and the tail are both null and the count is 0.
    return last == list.m_Tail ? count : -1;
}

// The entries that hold an item: what a copy takes over (used by the checks alone).
[[maybe_unused]] int ItemCount(const CCtrlItem& list) {
    int count = 0;
    for (const CMyNode* n = list.m_Head; n; n = n->m_Next)
        if (n->m_Item) ++count;
    return count;
}

} // namespace

CMyNode::~CMyNode() = default;

CCtrlItem::CCtrlItem() { SetCreationDate(nullptr); }

// A null source gives a fresh item that is already marked modified. The view is not copied, so it
// stays null until SetView or an adding list sets it.
CCtrlItem::CCtrlItem(CCtrlItem* source) {
    if (!source) {
        SetCreationDate(nullptr);
        SetModified(1);
        return;
    }
    m_Selected = source->m_Selected; // as stored: a copy does not re-run the lock test
    // Goes through the setter, so a source date of 0.0 becomes the current time in the copy.
    SetCreationDate(source->m_CreationDate);
    SetEditDate(source->m_EditDate);
    m_Name = source->m_Name;
    m_Hidden = source->m_Hidden;
    // Must be set before the children are added, because AddTail reads it to decide whether they
    // get this item's view.
    m_ReferenceList = source->m_ReferenceList;
    m_Editable = source->m_Editable;
    m_CurrentItem = source->m_CurrentItem;
    m_Locked = source->m_Locked;
    m_SiteId = source->m_SiteId;
    // Empty entries are dropped, so positions in the copy can differ from those in the source.
    for (CMyNode* n = source->m_Head; n; n = n->m_Next)
        if (n->m_Item) AddTail(n->m_Item->Duplicate());
    TESMAR_INVARIANT(ChainLength(*this) == ItemCount(*source), "a copy holds a duplicate of every child");
    SetModified(1);
}

CCtrlItem::~CCtrlItem() { CCtrlItem::ClearAll(); }

CCtrlItem* CCtrlItem::Duplicate() { return new CCtrlItem(this); }

// ---- positions and access -------------------------------------------------------------

CCtrlItem* CCtrlItem::GetNext(CMyNode*& pos) const {
    // The position moves on to null after the last node. A null result can also mean an empty
    // entry, so a walk should test the position and not the item.
    if (!pos) return nullptr;
    CCtrlItem* item = pos->m_Item;
    pos = pos->m_Next;
    return item;
}

void CCtrlItem::SetAt(CMyNode* pos, CCtrlItem* item) {
    if (pos) pos->m_Item = item;
}

int CCtrlItem::GetCount() const {
    TESMAR_INVARIANT(ChainLength(*this) >= 0, "the child list ends at its tail");
    int count = 0;
    for (CMyNode* n = m_Head; n; n = n->m_Next)
        ++count;
    return count;
}

CMyNode* CCtrlItem::FindIndex(int i) const {
    if (i < 0) return nullptr;
    CMyNode* n = m_Head;
    // An index of 2 takes two steps from the head. An index past the end runs out of nodes and
    // gives null.
    while (n && i-- > 0)
        n = n->m_Next;
    return n;
}

CCtrlItem* CCtrlItem::FindAt(int i) const {
    CMyNode* n = FindIndex(i);
    return n ? n->m_Item : nullptr;
}

CMyNode* CCtrlItem::Find(CCtrlItem* item) const {
    // Empty entries hold null, so without this test a search for null would return the first of
    // them.
    if (!item) return nullptr;
    for (CMyNode* n = m_Head; n; n = n->m_Next)
        if (n->m_Item == item) return n;
    return nullptr;
}

// Empty entries count towards the index, and a null item finds the first of them. In a list of A,
// an empty entry and B, B has index 2 here, while SelectItem by index skips the gap and knows B as
// 1.
int CCtrlItem::FindIndexByItem(CCtrlItem* item) const {
    int i = 0;
    for (CMyNode* n = m_Head; n; n = n->m_Next, ++i)
        if (n->m_Item == item) return i;
    return -1;
}

// ---- adding and removing --------------------------------------------------------------

CMyNode* CCtrlItem::AddHead(CCtrlItem* item) {
    auto* node = new CMyNode;
    node->m_Item = item;
    node->m_Next = m_Head;
    m_Head = node;
    // The first node of an empty list is its tail as well.
    if (!m_Tail) m_Tail = node;
    TESMAR_INVARIANT(m_Head == node && EndsAgree(*this), "a node added at the head leads the list");
    // A reference list only points at items that belong elsewhere, so it leaves their view alone.
    if (!m_ReferenceList && item) item->SetView(m_View);
    SetModified(1);
    return node;
}

CMyNode* CCtrlItem::AddTail(CCtrlItem* item) {
    auto* node = new CMyNode;
    node->m_Item = item;
    if (m_Tail)
        m_Tail->m_Next = node;
    else
        m_Head = node;
    m_Tail = node;
    TESMAR_INVARIANT(EndsAgree(*this), "a node added at the tail ends the list");
    if (!m_ReferenceList && item) item->SetView(m_View);
    SetModified(1);
    return node;
}

// The node before pos (null when pos is the head); found tells whether pos is in the list.
CMyNode* CCtrlItem::Predecessor(CMyNode* pos, bool& found) const {
    CMyNode* prev = nullptr;
    for (CMyNode* n = m_Head; n; prev = n, n = n->m_Next) {
        // Only addresses are compared, so pos is not dereferenced before it is known to be in the
        // list. For the head, found is true and the result null, which callers must tell apart
        // from a miss.
        if (n == pos) {
            found = true;
            return prev;
        }
    }
    found = false;
    return nullptr;
}

CMyNode* CCtrlItem::InsertBefore(CMyNode*& pos, CCtrlItem* item) {
    // Also takes the empty list, where pos and the head are both null. The branch below can
    // therefore rely on a non-null tail.
    if (pos == m_Head) return AddHead(item);
    if (!pos) { // behind the tail of a non-empty list; no view, no modified mark
        auto* node = new CMyNode;
        node->m_Item = item;
        m_Tail->m_Next = node;
        m_Tail = node;
        TESMAR_INVARIANT(EndsAgree(*this), "a node inserted behind the tail ends the list");
        return node;
    }
    bool found = false;
    CMyNode* prev = Predecessor(pos, found);
    // A position from another list inserts nothing and returns null.
    if (!found || !prev) return nullptr;
    auto* node = new CMyNode;
    node->m_Item = item;
    node->m_Next = pos;
    prev->m_Next = node;
    TESMAR_INVARIANT(ChainLength(*this) >= 0, "an inserted node keeps the chain from head to tail");
    return node;
}

// Unlinks and frees the node but leaves its item alive and the modified mark unchanged. The search
// for the predecessor makes this linear, even for the tail. Afterwards pos is dangling, so a walk
// must step past it first.
void CCtrlItem::RemoveAt(CMyNode* pos) {
    if (!pos) return;
    bool found = false;
    CMyNode* prev = Predecessor(pos, found);
    if (!found) return;
    [[maybe_unused]] const int before = tesmar::platform::kInvariantChecks ? ChainLength(*this) : 0;
    if (prev)
        prev->m_Next = pos->m_Next;
    else
        m_Head = pos->m_Next;
    // When the only node goes, prev is null and the head has just become null, so both ends agree
    // again.
    if (m_Tail == pos) m_Tail = prev;
    delete pos;
    TESMAR_INVARIANT(before > 0 && ChainLength(*this) == before - 1, "a removal unlinks exactly one node");
}

void CCtrlItem::RemoveHead() {
    if (m_Head) RemoveAt(m_Head);
}

void CCtrlItem::RemoveTail() {
    if (m_Tail) RemoveAt(m_Tail);
}

void CCtrlItem::RemoveAll() {
    CMyNode* n = m_Head;
    while (n) {
        CMyNode* next = n->m_Next;
        delete n;
        n = next;
    }
    m_Head = m_Tail = nullptr;
}

void CCtrlItem::MoveToHead(CCtrlItem* item) {
    CMyNode* node = Find(item);
    if (!node) return;
    // The item survives this and gets a new node, so positions held for it are no longer valid. If
    // it is listed twice, only its first entry moves.
    RemoveAt(node);
    AddHead(item);
}

void CCtrlItem::MoveToTail(CCtrlItem* item) {
    CMyNode* node = Find(item);
    if (!node) return;
    RemoveAt(node);
    AddTail(item);
}

void CCtrlItem::ClearAll() {
    if (!m_ReferenceList) {
        // Unlink before destroying, so an item's destructor never sees a half-dead list.
        while (m_Head) {
            CMyNode* node = m_Head;
            m_Head = node->m_Next;
            if (!m_Head) m_Tail = nullptr;
            CCtrlItem* item = node->m_Item;
            delete node;
            delete item;
        }
    }
    // An owning list is already empty here; for a reference list this frees the nodes and spares
    // the items.
    RemoveAll();
}

void CCtrlItem::DeleteItem(CCtrlItem* item) {
    // Asks this list's own flag, whereas DeleteSelectedItems asks each child's. Neither looks at
    // m_ReferenceList, so the item is destroyed even when the list only refers to it.
    if (!IsEditable()) return;
    CMyNode* node = Find(item);
    if (!node) return;
    RemoveAt(node);
    delete item;
    SetModified(1);
}

void CCtrlItem::DeleteSelectedItems() {
    [[maybe_unused]] const int before = tesmar::platform::kInvariantChecks ? ChainLength(*this) : 0;
    [[maybe_unused]] int deleted = 0;
    // Carrying the predecessor along spares a search per removal. With A kept and B and C deleted,
    // prev stays on A through both steps, and A ends up as the tail.
    CMyNode* prev = nullptr;
    CMyNode* n = m_Head;
    while (n) {
        CMyNode* next = n->m_Next;
        CCtrlItem* child = n->m_Item;
        if (child && child->IsSelected() && child->IsEditable()) {
            if (prev)
                prev->m_Next = next;
            else
                m_Head = next;
            if (m_Tail == n) m_Tail = prev;
            delete n;
            delete child;
            ++deleted;
        } else {
            prev = n;
        }
        n = next;
    }
    TESMAR_INVARIANT(before >= 0 && ChainLength(*this) == before - deleted,
                     "a deletion unlinks what it destroys");
    // Set even when no child met the conditions.
    SetModified(1);
}

// Walks that need an item treat an empty entry as unselected and unlocked rather than
// dereference it.

// ---- selection ------------------------------------------------------------------------

void CCtrlItem::Select(int state) { m_Selected = m_Locked ? 0 : state; }

int CCtrlItem::IsSelected() { return m_Selected; }

void CCtrlItem::SelectAll() {
    for (CMyNode* n = m_Head; n; n = n->m_Next)
        if (n->m_Item) n->m_Item->Select(1);
}

// Only items without children clear their own flag; an item with children passes the call on and
// keeps its flag as it is.
void CCtrlItem::UnselectAll() {
    if (!m_Head) {
        Select(0);
        return;
    }
    for (CMyNode* n = m_Head; n; n = n->m_Next)
        if (n->m_Item) n->m_Item->UnselectAll();
}

void CCtrlItem::SelectItem(int index, int state, int exclusive) {
    int number = 0;
    for (CMyNode* n = m_Head; n; n = n->m_Next) {
        CCtrlItem* child = n->m_Item;
        if (!child) continue;
        // Exclusive mode writes to every child and reduces state to 0 or 1, so an index out of
        // range clears the whole selection. Otherwise only the match changes and receives state as
        // given.
        if (exclusive)
            child->Select(state && number == index ? 1 : 0);
        else if (number == index)
            child->Select(state);
        ++number;
    }
}

void CCtrlItem::SelectItem(CCtrlItem* item, int state, int exclusive) {
    for (CMyNode* n = m_Head; n; n = n->m_Next) {
        CCtrlItem* child = n->m_Item;
        if (!child) continue;
        if (exclusive)
            child->Select(state && child == item ? 1 : 0);
        else if (child == item)
            child->Select(state);
    }
}

CCtrlItem* CCtrlItem::GetSelection(int n) {
    // The countdown runs only for selected children. With A and C selected out of A, B and C, n =
    // 1 drops to 0 at A, skips B and returns C.
    for (CMyNode* node = m_Head; node; node = node->m_Next)
        if (node->m_Item && node->m_Item->IsSelected() && n-- == 0) return node->m_Item;
    return nullptr;
}

int CCtrlItem::GetSelectionCount() {
    int count = 0;
    for (CMyNode* n = m_Head; n; n = n->m_Next)
        if (n->m_Item && n->m_Item->IsSelected()) ++count;
    return count;
}

int CCtrlItem::IsAllSelected() {
    // An empty list counts as not all selected, and so does a list with an empty entry.
    if (!m_Head) return 0;
    for (CMyNode* n = m_Head; n; n = n->m_Next)
        if (!n->m_Item || !n->m_Item->IsSelected()) return 0;
    return 1;
}

// Tests the lock of every child, whether selected or not.
int CCtrlItem::GetSelectionLocked() {
    if (!m_Head) return 0;
    for (CMyNode* n = m_Head; n; n = n->m_Next)
        if (!n->m_Item || !n->m_Item->IsLocked()) return 0;
    return 1;
}

// With duplicate zero the target shares the item pointers, so it should be a reference list when
// this one owns them, or both would destroy the same items. The target must be a different list,
// since appending to this one would keep extending the walk.
void CCtrlItem::MakeSelectionList(CCtrlItem* target, int duplicate) {
    if (!target) return;
    for (CMyNode* n = m_Head; n; n = n->m_Next) {
        CCtrlItem* child = n->m_Item;
        if (child && child->IsSelected()) target->AddTail(duplicate ? child->Duplicate() : child);
    }
}

// ---- flags, names, dates, view --------------------------------------------------------

int CCtrlItem::IsModified() { return m_Modified; }
int CCtrlItem::IsEditable() { return m_Editable; }
void CCtrlItem::SetModified(int modified) { m_Modified = modified; }

void CCtrlItem::SetName(const CStringW& name) {
    m_Name = name;
    SetModified(1);
}

void CCtrlItem::SetName(const CStringW* name) {
    // Null keeps the old name, yet the item is still marked modified.
    if (name) m_Name = *name;
    SetModified(1);
}

void CCtrlItem::SetName(const char16_t* name) {
    if (name) m_Name = name;
    SetModified(1);
}

CStringW* CCtrlItem::GetName(CStringW& name) {
    name = m_Name;
    // Points at the live member, so a change made through it does not set the modified mark.
    return &m_Name;
}

CStringW* CCtrlItem::GetName(CStringW* name) {
    if (name) *name = m_Name;
    return &m_Name;
}

COleDateTime* CCtrlItem::GetCreationDate(COleDateTime& date) {
    date = m_CreationDate;
    return &m_CreationDate;
}

COleDateTime* CCtrlItem::GetCreationDate(COleDateTime* date) {
    if (date) *date = m_CreationDate;
    return &m_CreationDate;
}

COleDateTime* CCtrlItem::GetEditDate(COleDateTime& date) {
    date = m_EditDate;
    return &m_EditDate;
}

COleDateTime* CCtrlItem::GetEditDate(COleDateTime* date) {
    if (date) *date = m_EditDate;
    return &m_EditDate;
}

void CCtrlItem::SetCreationDate(const COleDateTime& date) {
    // Zero stands for "not set", so an item cannot store it as its creation date.
    if (date.m_dt == 0.0)
        m_CreationDate = COleDateTime::GetCurrentTime();
    else
        m_CreationDate = date;
}

void CCtrlItem::SetCreationDate(const COleDateTime* date) {
    if (!date)
        m_CreationDate = COleDateTime::GetCurrentTime();
    else
        SetCreationDate(*date);
}

void CCtrlItem::SetEditDate(const COleDateTime& date) { m_EditDate = date; }

void CCtrlItem::SetEditDate(const COleDateTime* date) {
    // Unlike the creation date, null here keeps the old value and does not take the current time.
    if (date) m_EditDate = *date;
}

CView* CCtrlItem::GetView() { return m_View; }

void CCtrlItem::SetView(CView* view) {
    m_View = view;
    // Reaches the whole subtree, including the items of a reference list, which adding to such a
    // list leaves alone.
    for (CMyNode* n = m_Head; n; n = n->m_Next)
        if (n->m_Item) n->m_Item->SetView(view);
}

CCtrlItem* CCtrlItem::FindItemByNameId(const CStringW& name, int siteId, int exact) {
    for (CMyNode* n = m_Head; n; n = n->m_Next) {
        CCtrlItem* child = n->m_Item;
        if (!child || child->GetSiteId() != siteId) continue;
        CStringW childName;
        child->GetName(childName);
        if (exact) {
            if (childName == name) return child;
            continue;
        }
        // An empty name shares a prefix of length 0 with everything, so it may match only another
        // empty name.
        if (childName.IsEmpty() != name.IsEmpty()) continue;
        // Comparing only the shorter length accepts a prefix in either direction: "Pump" finds
        // "Pump12", and "Pump12" finds "Pump". The first child that fits wins.
        const int len = name.GetLength() < childName.GetLength() ? name.GetLength() : childName.GetLength();
        bool same = true;
        for (int i = 0; i < len && same; ++i)
            same = tesmar::text::FoldAscii(name[i]) == tesmar::text::FoldAscii(childName[i]);
        if (same) return child;
    }
    return nullptr;
}

// ---- byte order -----------------------------------------------------------------------

std::uint16_t CCtrlItem::ByteSwap16U(std::uint16_t v) {
    // The left shift works on a promoted int, and the cast drops what exceeds 16 bits: 0x1234
    // gives 0x123412, then 0x3412.
    return static_cast<std::uint16_t>((v >> 8) | (v << 8));
}

std::uint32_t CCtrlItem::ByteSwap32U(std::uint32_t v) {
    // The masks keep one byte from each middle shift: 0x12345678 yields 0x12, 0x3400, 0x560000 and
    // 0x78000000, together 0x78563412.
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

std::int32_t CCtrlItem::ByteSwap32S(std::int32_t v) {
    // Swapped as unsigned, because shifting a negative value right would drag in sign bits.
    return static_cast<std::int32_t>(ByteSwap32U(static_cast<std::uint32_t>(v)));
}

float CCtrlItem::ByteSwap32F(float v) {
    std::uint32_t bits;
    // Copies the bit pattern; a cast would convert the number instead. 1.0f is 0x3F800000 and
    // comes back as the float with bits 0x0000803F.
    std::memcpy(&bits, &v, sizeof bits);
    bits = ByteSwap32U(bits);
    float out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
}
