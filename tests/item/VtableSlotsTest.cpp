// Hosts are built against the item's vtable layout: each virtual operation keeps its slot.
#include <tesmar/item/CtrlItem.h>

#include "support/VtableSlot.h"

#include <gtest/gtest.h>

namespace {

using testsupport::VtableSlot;
using C = CCtrlItem;
// The Itanium C++ ABI gives a virtual destructor two table entries, complete and deleting. Of()
// passes this slot on so that the pair counts as one: AddHead is entry 24 but slot 23.
constexpr long kDestructorSlot = 22;

struct Slot {
    long actual;
    long expected;
    const char* name;
};

// M is deduced from the member pointer, so an overloaded name has to be cast to one exact
// signature before it comes here.
template <class M> long Of(M member) { return VtableSlot(member, kDestructorSlot); }

TEST(VtableSlots, ItemOperationsKeepTheirSlots) {
    // Other ABIs encode a pointer to a virtual member differently, so the test is skipped there
    // instead of failing.
    if (!testsupport::kItaniumAbi) GTEST_SKIP() << "the slot order is read through the Itanium C++ ABI";
    // A virtual operation inserted between two of these would push the later rows off their
    // expected numbers.
    const Slot slots[] = {
        {Of(&C::GetSelection), 0, "GetSelection"},
        {Of(&C::GetView), 1, "GetView"},
        {Of(&C::SetView), 2, "SetView"},
        {Of(&C::FindItemByNameId), 3, "FindItemByNameId"},
        {Of(&C::UnselectAll), 4, "UnselectAll"},
        {Of(&C::MakeSelectionList), 5, "MakeSelectionList"},
        {Of(&C::SelectAll), 6, "SelectAll"},
        {Of(&C::Select), 7, "Select"},
        {Of(&C::ClearAll), 8, "ClearAll"},
        {Of(&C::Serialize), 9, "Serialize"},
        {Of(&C::DeleteSelectedItems), 10, "DeleteSelectedItems"},
        {Of(&C::DeleteItem), 11, "DeleteItem"},
        {Of(static_cast<void (C::*)(const char16_t*)>(&C::SetName)), 12, "SetName(const char16_t*)"},
        {Of(static_cast<void (C::*)(const CStringW*)>(&C::SetName)), 13, "SetName(const CStringW*)"},
        {Of(static_cast<void (C::*)(const CStringW&)>(&C::SetName)), 14, "SetName(const CStringW&)"},
        {Of(&C::IsModified), 15, "IsModified"},
        {Of(&C::IsEditable), 16, "IsEditable"},
        {Of(&C::IsSelected), 17, "IsSelected"},
        {Of(&C::SetModified), 18, "SetModified"},
        {Of(static_cast<CStringW* (C::*)(CStringW*)>(&C::GetName)), 19, "GetName(CStringW*)"},
        {Of(static_cast<CStringW* (C::*)(CStringW&)>(&C::GetName)), 20, "GetName(CStringW&)"},
        {Of(&C::Duplicate), 21, "Duplicate"},
        // 22 is the destructor.
        {Of(&C::AddHead), 23, "AddHead"},
        {Of(&C::AddTail), 24, "AddTail"},
        {Of(&C::SerializeClass), 25, "SerializeClass"},
    };
    // EXPECT instead of ASSERT keeps the loop going, so one run names each displaced operation.
    for (const Slot& s : slots)
        EXPECT_EQ(s.actual, s.expected) << s.name;
    // The destructor takes the slot between: the first operation after it is not one entry on.
    EXPECT_EQ(testsupport::VtableEntry(&C::AddHead), 24);
}

} // namespace
