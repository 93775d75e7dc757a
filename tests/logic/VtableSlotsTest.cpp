// Hosts are built against the node's vtable layout: the operations a node adds to the item's
// keep their slots after the item's 26 (0 to 25), and no node class adds more.
#include <tesmar/logic/LogicNodes.h>
#include <tesmar/net/DiscoList.h>

#include "support/VtableSlot.h"

#include <gtest/gtest.h>

namespace {

using testsupport::VtableSlot;
using L = CLogic;
constexpr long kDestructorSlot = 22;

template <class M> long Of(M member) { return VtableSlot(member, kDestructorSlot); }

struct Slot {
    long actual;
    long expected;
    const char* name;
};

TEST(VtableSlots, NodeOperationsFollowTheItemsInOrder) {
    if (!testsupport::kItaniumAbi) GTEST_SKIP() << "the slot order is read through the Itanium C++ ABI";
    using MatchOne = int (L::*)(int, unsigned short, int&);
    using MatchList = int (L::*)(structControllerValue*, int, int&);
    using EvaluatePlain = double (L::*)();
    using EvaluateText = double (L::*)(CStringA&);
    const Slot slots[] = {
        {Of(&L::SetGroupOffset), 26, "SetGroupOffset"},
        {Of(&L::SetControllerOffset), 27, "SetControllerOffset"},
        {Of(&L::SetIndexString), 28, "SetIndexString"},
        {Of(static_cast<MatchOne>(&L::MatchController)), 29, "MatchController(one value)"},
        {Of(static_cast<MatchList>(&L::MatchController)), 30, "MatchController(a list)"},
        {Of(&L::SendController), 31, "SendController"},
        {Of(&L::GetController), 32, "GetController"},
        {Of(&L::GetLastValue), 33, "GetLastValue"},
        {Of(&L::SetControlValue), 34, "SetControlValue"},
        {Of(&L::SetController), 35, "SetController"},
        {Of(&L::ControlModify), 36, "ControlModify"},
        {Of(&L::PrintLogic), 37, "PrintLogic"},
        {Of(&L::GetTypeName), 38, "GetTypeName"},
        {Of(&L::GetControllerRange), 39, "GetControllerRange"},
        {Of(&L::Devaluate), 40, "Devaluate"},
        {Of(static_cast<EvaluatePlain>(&L::Evaluate)), 41, "Evaluate()"},
        {Of(static_cast<EvaluateText>(&L::Evaluate)), 42, "Evaluate(text)"},
        {Of(&L::EvaluateString), 43, "EvaluateString"},
        {Of(&L::GetColor), 44, "GetColor"},
        {Of(&L::GetArgs), 45, "GetArgs"},
        {Of(&L::CalculateResponse), 46, "CalculateResponse"},
        {Of(&L::IsType), 47, "IsType"},
        // The discovery list appends its one operation after the item's.
        {Of(&CDiscoList::FindItemByIP), 26, "CDiscoList::FindItemByIP"},
    };
    for (const Slot& s : slots)
        EXPECT_EQ(s.actual, s.expected) << s.name;
    // An override keeps the slot of what it overrides.
    EXPECT_EQ(
        Of(static_cast<int (CLinearControl::*)(int, unsigned short, int&)>(&CLinearControl::MatchController)),
        29);
    EXPECT_EQ(Of(&CLogicSendStereo::SendController), 31);
}

} // namespace
