// The child list against a reference model: a plain vector of entries, driven by random
// operation sequences and compared after every step (order, count, ends, lookups, the modified
// mark, who still owns each item). The list's own invariant checks run inside every operation
// too; the last test shows that they are live in debug builds.
#include <tesmar/item/CtrlItem.h>
#include <tesmar/platform/detail/Invariant.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Counts live items, so that a list that destroys too much or too little shows as a count.
struct Tracked : CCtrlItem {
    static inline int live = 0;
    Tracked() { ++live; }
    ~Tracked() override { --live; }
};

class ListModel {
public:
    explicit ListModel(unsigned seed) : m_Rng(seed) {}
    ~ListModel() {
        for (CCtrlItem* item : m_Detached)
            delete item;
    }

    // One random operation on both; false (with the reason in `why`) when they disagree.
    bool Step(std::string& why) {
        m_List.SetModified(0);
        bool modified = false;
        const int n = static_cast<int>(m_Model.size());
        switch (Pick(11)) {
        case 0:
        case 1: {
            CCtrlItem* item = NewEntry();
            Log() << "AddHead(" << Name(item) << ")";
            m_List.AddHead(item);
            m_Model.insert(m_Model.begin(), item);
            modified = true;
            break;
        }
        case 2:
        case 3: {
            CCtrlItem* item = NewEntry();
            Log() << "AddTail(" << Name(item) << ")";
            m_List.AddTail(item);
            m_Model.push_back(item);
            modified = true;
            break;
        }
        case 4: {
            // Before the k-th node; k = n is the null position (behind the tail).
            const int k = Pick(n + 1);
            CCtrlItem* item = NewEntry();
            Log() << "InsertBefore(" << k << ", " << Name(item) << ")";
            CMyNode* pos = m_List.FindIndex(k);
            m_List.InsertBefore(pos, item);
            m_Model.insert(m_Model.begin() + k, item);
            modified = k == 0; // only at the head does the insertion mark the list
            break;
        }
        case 5: {
            if (n == 0) {
                Log() << "RemoveHead() of an empty list";
                m_List.RemoveHead();
                break;
            }
            const int k = Pick(n);
            Log() << "RemoveAt(" << k << ")";
            m_List.RemoveAt(m_List.FindIndex(k));
            Detach(k);
            break;
        }
        case 6:
            Log() << "RemoveTail()";
            m_List.RemoveTail();
            if (n > 0) Detach(n - 1);
            break;
        case 7: {
            // A present item or, now and then, one that is not in the list.
            CCtrlItem* item = Pick(5) == 0 ? Foreign() : AnyItem();
            const bool head = Pick(2) == 0;
            Log() << (head ? "MoveToHead(" : "MoveToTail(") << Name(item) << ")";
            head ? m_List.MoveToHead(item) : m_List.MoveToTail(item);
            auto at = std::find(m_Model.begin(), m_Model.end(), item);
            if (item && at != m_Model.end()) {
                m_Model.erase(at);
                head ? (void)m_Model.insert(m_Model.begin(), item) : m_Model.push_back(item);
                modified = true;
            }
            break;
        }
        case 8: {
            CCtrlItem* item = Pick(5) == 0 ? Foreign() : AnyItem();
            Log() << "DeleteItem(" << Name(item) << ")";
            auto at = std::find(m_Model.begin(), m_Model.end(), item);
            const bool present = item && at != m_Model.end();
            if (present) m_Model.erase(at);
            m_List.DeleteItem(item); // destroys it when found
            modified = present;
            break;
        }
        case 9: {
            // Select a few, then delete the selection (editable children only).
            for (CCtrlItem* item : m_Model)
                if (item && Pick(3) == 0) item->Select(1);
            if (n > 0 && m_Model[0]) m_Model[0]->m_Editable = Pick(2); // now and then one that stays
            Log() << "DeleteSelectedItems()";
            std::erase_if(m_Model,
                          [](CCtrlItem* item) { return item && item->IsSelected() && item->IsEditable(); });
            m_List.DeleteSelectedItems();
            modified = true; // whether or not anything went
            break;
        }
        default:
            if (Pick(4) != 0) {
                const int k = Pick(n + 1);
                Log() << "GetNext from FindIndex(" << k << ") to the end";
                CMyNode* pos = m_List.FindIndex(k);
                while (pos)
                    m_List.GetNext(pos);
            } else {
                Log() << "RemoveAll()";
                m_List.RemoveAll();
                while (!m_Model.empty())
                    Detach(static_cast<int>(m_Model.size()) - 1);
            }
            break;
        }
        return Compare(modified, why);
    }

    std::string Trace() const { return m_Trace.str(); }
    CCtrlItem& List() { return m_List; }

private:
    int Pick(int n) { return n <= 0 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(m_Rng); }
    std::ostringstream& Log() {
        m_Trace << "\n  " << ++m_Steps << ": ";
        return m_Trace;
    }
    std::string Name(CCtrlItem* item) const { return item ? item->m_Name.ToUtf8() : "null"; }

    // A fresh item (never in the list twice: the list owns it) or, now and then, an empty entry.
    CCtrlItem* NewEntry() {
        if (Pick(6) == 0) return nullptr;
        auto* item = new Tracked;
        item->m_Name = CStringW::FromUtf8("i" + std::to_string(m_Made++));
        return item;
    }
    CCtrlItem* AnyItem() {
        std::vector<CCtrlItem*> items;
        for (CCtrlItem* item : m_Model)
            if (item) items.push_back(item);
        return items.empty() ? nullptr
                             : items[static_cast<std::size_t>(Pick(static_cast<int>(items.size())))];
    }
    CCtrlItem* Foreign() {
        if (!m_Foreign) {
            m_Foreign = new Tracked;
            m_Foreign->m_Name = CStringW::FromUtf8("foreign");
            m_Detached.push_back(m_Foreign);
        }
        return m_Foreign;
    }
    // A removed node's item is the caller's again.
    void Detach(int k) {
        if (CCtrlItem* item = m_Model[static_cast<std::size_t>(k)]) m_Detached.push_back(item);
        m_Model.erase(m_Model.begin() + k);
    }

    bool Compare(bool modified, std::string& why) {
        std::ostringstream out;
        std::vector<CCtrlItem*> walked;
        for (CMyNode* pos = m_List.GetHeadPosition(); pos;)
            walked.push_back(m_List.GetNext(pos));
        const int n = static_cast<int>(m_Model.size());
        if (walked != m_Model) out << "entries differ; ";
        if (m_List.GetCount() != n) out << "count " << m_List.GetCount() << " instead of " << n << "; ";
        if (m_List.IsEmpty() != (n == 0)) out << "IsEmpty wrong; ";
        if (m_List.GetHead() != (n ? m_Model.front() : nullptr)) out << "head item wrong; ";
        if (m_List.GetTail() != (n ? m_Model.back() : nullptr)) out << "tail item wrong; ";
        if (m_List.FindIndex(n - 1) != m_List.GetTailPosition()) out << "last index is not the tail; ";
        if (m_List.FindIndex(n) != nullptr || m_List.FindIndex(-1) != nullptr) out << "index past the ends; ";
        for (int k = 0; k < n; ++k) {
            CCtrlItem* item = m_Model[static_cast<std::size_t>(k)];
            if (m_List.GetAtIndex(k) != item) out << "item at " << k << " wrong; ";
            if (item && (m_List.FindIndexByItem(item) != k || m_List.GetAt(m_List.Find(item)) != item))
                out << "lookup of " << Name(item) << " wrong; ";
        }
        if (m_Foreign && (m_List.Find(m_Foreign) || m_List.FindIndexByItem(m_Foreign) != -1))
            out << "a foreign item is found; ";
        if (m_List.IsModified() != (modified ? 1 : 0)) out << "modified mark " << m_List.IsModified() << "; ";
        int owned = 0;
        for (CCtrlItem* item : m_Model)
            owned += item ? 1 : 0;
        if (Tracked::live != owned + static_cast<int>(m_Detached.size()) + m_Baseline)
            out << "live items " << Tracked::live << " instead of " << owned + m_Detached.size() << "; ";
        why = out.str();
        return why.empty();
    }

    std::mt19937 m_Rng;
    CCtrlItem m_List;
    std::vector<CCtrlItem*> m_Model;
    std::vector<CCtrlItem*> m_Detached; // removed from the list, still alive: the test deletes them
    CCtrlItem* m_Foreign = nullptr;
    int m_Made = 0;
    int m_Steps = 0;
    int m_Baseline = Tracked::live;
    std::ostringstream m_Trace;
};

} // namespace

TEST(CtrlItemModel, RandomOperationSequencesMatchAVector) {
    constexpr unsigned kBaseSeed = 0x1157;
    constexpr int kSequences = 300, kSteps = 80;
    for (int s = 0; s < kSequences; ++s) {
        const unsigned seed = kBaseSeed + static_cast<unsigned>(s);
        const int before = Tracked::live;
        {
            ListModel model(seed);
            for (int step = 0; step < kSteps; ++step) {
                std::string why;
                if (!model.Step(why)) {
                    ADD_FAILURE() << "seed " << seed << ", step " << step + 1 << ": " << why
                                  << "\noperations:" << model.Trace();
                    return;
                }
            }
        }
        ASSERT_EQ(Tracked::live, before) << "seed " << seed << ": the list and the test leave items behind";
    }
}

// The checks are live in debug builds: a list whose links were broken behind the operations'
// back stops the next operation that looks, naming the broken invariant.
TEST(CtrlItemDeathTest, BrokenLinksStopTheNextOperation) {
    if (!tesmar::platform::kInvariantChecks) GTEST_SKIP() << "invariant checks are compiled out (NDEBUG)";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Three items a, b, c; each case breaks the links, then runs one operation.
    auto three = [] {
        auto* list = new CCtrlItem;
        for (int i = 0; i < 3; ++i)
            list->AddTail(new CCtrlItem);
        return list;
    };
    EXPECT_DEATH(
        {
            CCtrlItem* list = three();
            list->m_Tail = nullptr; // a head without a tail
            list->AddHead(new CCtrlItem);
        },
        "invariant failed: a node added at the head leads the list");
    EXPECT_DEATH(
        {
            CCtrlItem* list = three();
            list->m_Tail = list->m_Head; // a tail that is not last
            list->GetCount();
        },
        "invariant failed: the child list ends at its tail");
    EXPECT_DEATH(
        {
            CCtrlItem* list = three();
            list->m_Head->m_Next->m_Next = list->m_Head; // a loop that never reaches the tail
            list->GetCount();
        },
        "invariant failed: the child list ends at its tail");
    EXPECT_DEATH(
        {
            CCtrlItem* list = three();
            list->m_Head->m_Next = nullptr; // the chain stops short of the tail
            list->RemoveAt(list->m_Head);
        },
        "invariant failed: a removal unlinks exactly one node");
}
