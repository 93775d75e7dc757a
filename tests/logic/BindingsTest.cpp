// Controller bindings of logic trees. The nodes' controller numbers are those that evaluation
// would have stored; the tests set them directly on nodes built through the factory.
#include "support/LogicTree.h"

#include <tesmar/logic/FIRTable.h>
#include <tesmar/logic/LogicNodes.h>
#include <tesmar/logic/detail/FIRTableList.h>
#include <tesmar/net/ControlRecords.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using tesmar::logic::GetFIRTableChangeCount;
using tesmar::logic::RaiseFIRTableChangeCount;

namespace {

using testsupport::N;
using testsupport::Num;
using testsupport::Tree;
using testsupport::With;

// The slot must hold a CNumber: the cast result is dereferenced without a check, so asking for a
// slot with an expression such as Add would read through null.
double NumberIn(CLogic* node, int slot) { return dynamic_cast<CNumber*>(node->m_Arg[slot])->m_Value; }

// Stores the numbers that evaluation would have computed, whatever the binding class.
CLogic* Bind(CLogic* node, int controller, int controller2 = -1) {
    // The casts are tried one after another. SendNO and InputNO have no branch of their own and
    // are expected to be reached through one of the classes listed here; a node of another class
    // comes back unchanged.
    if (auto* n = dynamic_cast<CLogicInput*>(node)) n->m_Controller = controller;
    if (auto* n = dynamic_cast<CLogicSend*>(node)) n->m_Controller = controller;
    if (auto* n = dynamic_cast<CLogicController*>(node)) n->m_Controller = controller;
    if (auto* n = dynamic_cast<CLinearControl*>(node)) n->m_Controller = controller;
    if (auto* n = dynamic_cast<CLogControl*>(node)) n->m_Controller = controller;
    // The stereo classes keep two numbers. A caller that gives just one leaves the second at -1,
    // which stands for unbound.
    if (auto* n = dynamic_cast<CLogicSendStereo*>(node)) {
        n->m_Controller = controller;
        n->m_Controller2 = controller2;
    }
    if (auto* n = dynamic_cast<CLinearControlStereo*>(node)) {
        n->m_Controller = controller;
        n->m_Controller2 = controller2;
    }
    if (auto* n = dynamic_cast<CLogControlStereo*>(node)) {
        n->m_Controller = controller;
        n->m_Controller2 = controller2;
    }
    // Returning the node lets a call sit directly in an argument list, as in N("Add",
    // {Bound("Send", 5)}).
    return node;
}
// The result is a raw pointer, so callers hand it straight to a Tree or to a parent node through
// SetArg, AddTail or the factory's argument list.
CLogic* Bound(const char* keyword, int controller, int controller2 = -1) {
    return Bind(N(keyword), controller, controller2);
}

// Reads the flag that makes a node report its next matching value as a change even if the value is
// the same. CLogicController is absent from the list, so asking for it fails the test and yields
// -1.
int ForceUpdate(CLogic* node) {
    if (auto* n = dynamic_cast<CLogicInput*>(node)) return n->m_ForceUpdate;
    if (auto* n = dynamic_cast<CLogicSend*>(node)) return n->m_ForceUpdate;
    if (auto* n = dynamic_cast<CLogicSendStereo*>(node)) return n->m_ForceUpdate;
    if (auto* n = dynamic_cast<CLinearControl*>(node)) return n->m_ForceUpdate;
    if (auto* n = dynamic_cast<CLogControl*>(node)) return n->m_ForceUpdate;
    if (auto* n = dynamic_cast<CLinearControlStereo*>(node)) return n->m_ForceUpdate;
    if (auto* n = dynamic_cast<CLogControlStereo*>(node)) return n->m_ForceUpdate;
    ADD_FAILURE() << "not a binding node: " << node->GetTypeName();
    return -1;
}

// The Combiner as its first evaluation leaves it: 28 links, 8 areas.
CLogicCombiner* Combiner(int linkController, int areaController) {
    // Filling in the counts by hand replaces the first Evaluate; without them the node would match
    // nothing. Each link has two ends, so 28 links take 28 numbers from linkController and 56 from
    // areaController.
    auto* node = dynamic_cast<CLogicCombiner*>(N("Combiner"));
    node->m_LinkController = linkController;
    node->m_AreaController = areaController;
    node->m_LinkCount = 28;
    node->m_AreaCount = 8;
    return node;
}

structControllerValue Value(int controller, int value) {
    // The empty braces zero the members that are not set below, so no entry carries indeterminate
    // data into the list form.
    structControllerValue e{};
    e.controller = controller;
    e.value = value;
    return e;
}

// The vector is taken by value because the list form wants a non-const pointer. An empty vector
// gives count 0, and matches is added to, not reset, so callers can sum over several calls.
int MatchList(CLogic* tree, std::vector<structControllerValue> entries, int& matches) {
    return tree->MatchController(entries.data(), static_cast<int>(entries.size()), matches);
}

// ---- GetController ------------------------------------------------------------------------

struct ControllerCase {
    // One row: the node's stored number, the two offsets given to it, then the expected return
    // value and the expected count. The expected number is 16 bits wide, like the answer it is
    // compared with.
    const char* keyword;
    int controller;
    int group;
    int offset;
    unsigned short number;
    int count;
};

TEST(GetController, OwnNumberPerClass) {
    // A bound node answers number + group + offset: 5 + 100 + 1000 = 1105. Unbound counts as 0 in
    // that sum, giving 1100. For the cut to 16 bits, 65000 + 1000 = 66000, less 65536, is 464, and
    // 10 - 20 = -10 becomes 65526.
    const ControllerCase cases[] = {
        {"Send", 5, 100, 1000, 1105, 1},
        {"Input", 5, 100, 1000, 1105, 1},
        {"LinearControl", 5, 100, 1000, 1105, 1},
        {"LogControl", 5, 100, 1000, 1105, 1},
        {"Controller", 5, 100, 1000, 1105, 1},
        // Unbound: no count, but the offsets are still the answer.
        {"Send", -1, 100, 1000, 1100, 0},
        {"LogControl", -1, 0, 0, 0, 0},
        {"Controller", -1, 3, 4, 7, 0},
        // The "No" classes ignore both offsets.
        {"SendNO", 5, 100, 1000, 5, 1},
        {"InputNO", 5, 100, 1000, 5, 1},
        {"SendNO", -1, 100, 1000, 0, 0},
        // Stereo classes never report a controller here.
        {"LinearControlStereo", 5, 100, 1000, 0, 0},
        {"LogControlStereo", 5, 0, 0, 0, 0},
        {"SendStereo", 5, 0, 0, 0, 0},
        // The effective number is cut to 16 bits.
        {"Send", 65000, 0, 1000, 464, 1},
        {"Input", 10, -20, 0, 65526, 1},
    };
    for (const ControllerCase& c : cases) {
        // The second number matters to the stereo classes alone; Bind ignores it for the others.
        Tree node(Bound(c.keyword, c.controller, c.controller + 1));
        node->SetGroupOffset(c.group);
        node->SetControllerOffset(c.offset);
        // Starting at 99 proves that the node writes the count itself, also when the count is 0.
        int count = 99;
        EXPECT_EQ(node->GetController(count), c.number) << c.keyword << " " << c.controller;
        EXPECT_EQ(count, c.count) << c.keyword << " " << c.controller;
    }
}

TEST(GetController, FirstNonZeroAnswerWinsChildListFirst) {
    {
        // A number 0 counts as none, so the walk goes on to the next slot.
        Tree root(N("Add", {Bound("Send", 0), Bound("Send", 7), Bound("Send", 9)}));
        int count = 99;
        // The first send answers 0 + 0 = 0 and is passed over. The second answers 7 and ends the
        // walk, so 9 is not reported.
        EXPECT_EQ(root->GetController(count), 7);
        EXPECT_EQ(count, 1);
    }
    {
        // The child list is asked before the argument slots.
        Tree root(new CLogic);
        // The slot is filled before the list on purpose: the answer 3 below then can't come from
        // the order of insertion.
        root->SetArg(0, Bound("Send", 7));
        root->AddTail(Bound("Send", 3));
        int count = 99;
        EXPECT_EQ(root->GetController(count), 3);
    }
    {
        // Nested: the first bound node in walk order, however deep.
        Tree root(N("Add", {N("Add", {Num(1), Bound("Input", 12)}), Bound("Send", 4)}));
        int count = 0;
        // The walk goes down into the inner Add before it looks at the outer slot 1, so 12 is
        // found ahead of 4.
        EXPECT_EQ(root->GetController(count), 12);
    }
}

// The count is an output that each asked node may overwrite, so after a walk without an answer it
// holds whatever was written last. A caller should set it beforehand and can't read it as a total.
TEST(GetController, NothingBoundLeavesWhatTheLastNodeWrote) {
    {
        // Send 0 is bound and writes count 1, but its number 0 doesn't stop the walk. The result
        // is 0 together with count 1.
        Tree root(N("Add", {Bound("Send", 0), Num(3)}));
        int count = 99;
        EXPECT_EQ(root->GetController(count), 0);
        EXPECT_EQ(count, 1); // the number nodes write nothing
    }
    {
        // The stereo send is asked second and writes 0 over the 1 that Send 0 left behind.
        Tree root(N("Add", {Bound("Send", 0), Bound("SendStereo", 5, 6)}));
        int count = 99;
        EXPECT_EQ(root->GetController(count), 0);
        EXPECT_EQ(count, 0);
    }
    {
        // Neither node writes the count, so the caller's 99 survives.
        Tree root(N("Add", {Num(1), Num(2)}));
        int count = 99;
        EXPECT_EQ(root->GetController(count), 0);
        EXPECT_EQ(count, 99);
    }
}

// The unbound send answers 0 + 50 = 50, which is not zero and so ends the walk before the send at
// 9 + 50 = 59 is asked. The count 0 is what tells the caller that 50 is no real controller.
TEST(GetController, UnboundNodeWithOffsetsStopsTheWalk) {
    Tree root(N("Add", {Bound("Send", -1), Bound("Send", 9)}));
    root->SetControllerOffset(50);
    int count = 99;
    EXPECT_EQ(root->GetController(count), 50);
    EXPECT_EQ(count, 0);
}

TEST(GetController, CombinerReportsItsTablesWithoutGroupOffset) {
    // Slot 3 holds the written link number, so the link table answers: 500 + 10 = 510 with one
    // number for each of the 28 links. The group offset of 100 is left out, unlike in the single
    // binding nodes.
    Tree links(With(Combiner(500, 600), {Num(255), Num(0), Num(1), Num(500), Num(600)}));
    links->SetGroupOffset(100);
    links->SetControllerOffset(10);
    int count = 0;
    EXPECT_EQ(links->GetController(count), 510);
    EXPECT_EQ(count, 28);

    Tree areas(Combiner(500, 600));
    // With slot 4 filled and slot 3 empty the area table answers instead: 600 + 10 = 610, and 56
    // numbers for two ends of 28 links.
    areas->SetArg(4, Num(600));
    areas->SetControllerOffset(10);
    EXPECT_EQ(areas->GetController(count), 610);
    EXPECT_EQ(count, 56);

    // Without written table numbers in slots 3 and 4 the node reports nothing, although both
    // tables have numbers stored, and sets the count to 0.
    Tree none(Combiner(500, 600));
    count = 99;
    EXPECT_EQ(none->GetController(count), 0);
    EXPECT_EQ(count, 0);
}

// ---- GetControllerRange -------------------------------------------------------------------

struct RangeCase {
    // The base is added to the stored number by the classes that take offsets. A low and high of
    // -1 mean that no number has been seen, and result is the count of numbers found.
    const char* keyword;
    int controller;
    int controller2;
    int base;
    int low;
    int high;
    int result;
};

TEST(GetControllerRange, OwnNumbersPerClass) {
    // The NO classes leave out the base, so 10 stays 10. Stereo numbers are sorted into the range
    // whichever comes first, and one unbound half is skipped: -1 and 20 give 20 to 20 with result
    // 1.
    const RangeCase cases[] = {
        {"Send", 10, -1, 100, 110, 110, 1},
        {"Input", 10, -1, 100, 110, 110, 1},
        {"LinearControl", 10, -1, 100, 110, 110, 1},
        {"LogControl", 0, -1, 0, 0, 0, 1},
        {"Send", -1, -1, 100, -1, -1, 0},
        {"SendNO", 10, -1, 100, 10, 10, 1},
        {"InputNO", 10, -1, 100, 10, 10, 1},
        {"SendStereo", 20, 30, 100, 120, 130, 2},
        {"LinearControlStereo", 30, 20, 0, 20, 30, 2},
        {"LogControlStereo", 20, -1, 0, 20, 20, 1},
        {"LogControlStereo", -1, 20, 0, 20, 20, 1},
        // The plain controller node is not counted.
        {"Controller", 5, -1, 0, -1, -1, 0},
    };
    for (const RangeCase& c : cases) {
        Tree node(Bound(c.keyword, c.controller, c.controller2));
        // If the offsets counted, Send would give 100 + 10 + 7 + 9 = 126 instead of 110. The
        // caller supplies the shift through base alone.
        node->SetGroupOffset(7); // the offsets play no part here
        node->SetControllerOffset(9);
        // -1 marks an empty range, which the first number found replaces. Starting at 0 would
        // leave low stuck at 0.
        int low = -1, high = -1;
        EXPECT_EQ(node->GetControllerRange(low, high, c.base), c.result) << c.keyword;
        EXPECT_EQ(low, c.low) << c.keyword;
        EXPECT_EQ(high, c.high) << c.keyword;
    }
}

TEST(GetControllerRange, TreeWidensTheGivenRange) {
    // The larger number comes first, so low must be lowered by the second node: 110 to 110 becomes
    // 103 to 110.
    Tree root(N("Add", {Bound("Send", 10), Bound("Send", 3)}));
    int low = -1, high = -1;
    EXPECT_EQ(root->GetControllerRange(low, high, 100), 2);
    EXPECT_EQ(low, 103);
    EXPECT_EQ(high, 110);

    // A range that is already set is widened and not replaced: 3 lowers the 50, while 10 lies
    // below 60 and leaves high alone.
    low = 50;
    high = 60;
    EXPECT_EQ(root->GetControllerRange(low, high, 0), 2);
    EXPECT_EQ(low, 3);
    EXPECT_EQ(high, 60);
}

TEST(GetControllerRange, CombinerCoversBothTablesAsOneSpan) {
    {
        Tree node(Combiner(500, 600));
        int low = -1, high = -1;
        // The result is 28 links + 56 ends = 84 numbers. The tables ignore the base of 1000, and
        // high is one past the last area number 655, whereas the single nodes report their own
        // number as high.
        EXPECT_EQ(node->GetControllerRange(low, high, 1000), 84);
        EXPECT_EQ(low, 500);
        EXPECT_EQ(high, 600 + 56);
    }
    {
        // Link table after the area table; a send in the mask slot adds its own number.
        Tree node(Combiner(600, 500));
        // The send does use the base: 5 + 1000 = 1005, which passes the tables' end at 628 and
        // becomes high. The result grows from 84 to 85.
        node->SetArg(0, Bound("Send", 5));
        int low = -1, high = -1;
        EXPECT_EQ(node->GetControllerRange(low, high, 1000), 85);
        EXPECT_EQ(low, 500);
        EXPECT_EQ(high, 1005);
    }
    {
        Tree node(Combiner(600, 500));
        // The given range lies inside the tables' span, so both ends move: low to the area start
        // 500, high to 600 + 28 = 628, the end of the link table.
        int low = 550, high = 560;
        node->GetControllerRange(low, high, 0);
        EXPECT_EQ(low, 500);
        EXPECT_EQ(high, 628);
    }
}

// ---- MatchController, single value ---------------------------------------------------------

TEST(MatchController, SendWithOffsetsTakesChangesAndForcedRepeats) {
    Tree node(Bound("Send", 5));
    node->SetGroupOffset(100);
    node->SetControllerOffset(1000);
    int count = 0;
    ASSERT_EQ(node->GetController(count), 1105);

    // m is not reset between the calls below, so each expected value is a running total. The
    // return value answers another question: whether this call changed anything.
    int m = 0;
    EXPECT_EQ(node->MatchController(1105, 7, m), 1);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(node->GetLastValue(), 7.0);
    EXPECT_EQ(node->MatchController(1105, 7, m), 0); // same value: matched, no change
    EXPECT_EQ(m, 2);
    EXPECT_EQ(node->MatchController(1105, 8, m), 1);
    EXPECT_EQ(node->MatchController(1105, 7, m), 1);
    EXPECT_EQ(m, 4);

    // A new group offset re-addresses the node: the old number no longer matches and the
    // unchanged value counts once as a change.
    node->SetGroupOffset(200);
    EXPECT_EQ(node->GetController(count), 1205);
    // The force flag set by the new group offset isn't used up here, because the number doesn't
    // match; it is still pending for the 1205 two lines on.
    EXPECT_EQ(node->MatchController(1105, 7, m), 0);
    EXPECT_EQ(m, 4);
    EXPECT_EQ(node->MatchController(1205, 7, m), 1);
    EXPECT_EQ(node->MatchController(1205, 7, m), 0);

    // The same group offset again is no change of address.
    node->SetGroupOffset(200);
    EXPECT_EQ(node->MatchController(1205, 7, m), 0);

    // Setting the controller offset forces an update even when it stays the same ...
    node->SetControllerOffset(1000);
    // 7 was the last value, so without the force flag this would return 0. Taking the value clears
    // the flag, as the final repeat after the negative offset shows.
    EXPECT_EQ(node->MatchController(1205, 7, m), 1);
    // ... and so does a negative one, which changes no offset.
    node->SetControllerOffset(-1);
    EXPECT_EQ(node->m_ControllerOffset, 1000);
    EXPECT_EQ(node->MatchController(1205, 7, m), 1);
    EXPECT_EQ(node->MatchController(1205, 7, m), 0);
}

TEST(MatchController, FreshNodeTakesItsFirstValueEvenIfZero) {
    Tree node(Bound("Input", 3));
    int m = 0;
    // A new node's last value is -1, so 0 already counts as a change. Starting at 0 would swallow
    // a controller whose first message is 0.
    EXPECT_EQ(node->MatchController(3, 0, m), 1);
    EXPECT_EQ(node->GetLastValue(), 0.0);
    EXPECT_EQ(node->MatchController(3, 0, m), 0);
    EXPECT_EQ(m, 2);
}

// The probe is the number sent to the node; matches says whether the node should take the value.
struct MatchCase {
    const char* keyword;
    int controller;
    int controller2;
    int probe;
    bool matches;
};

TEST(MatchController, WhichNumberEachClassAnswers) {
    // All nodes carry group offset 100 and controller offset 1000.
    const MatchCase cases[] = {
        {"Send", 5, -1, 1105, true},
        {"Send", 5, -1, 5, false},
        {"Send", 5, -1, 1106, false},
        {"Input", 5, -1, 1105, true},
        {"LinearControl", 5, -1, 1105, true},
        {"LogControl", 5, -1, 1105, true},
        {"SendNO", 5, -1, 5, true},
        {"SendNO", 5, -1, 1105, false},
        {"InputNO", 5, -1, 5, true},
        {"InputNO", 5, -1, 1105, false},
        // Stereo controls take their first controller's values only.
        {"LinearControlStereo", 5, 6, 1105, true},
        {"LinearControlStereo", 5, 6, 1106, false},
        {"LogControlStereo", 5, 6, 1105, true},
        {"LogControlStereo", 5, 6, 1106, false},
        // The stereo send and the plain controller take no values.
        {"SendStereo", 5, 6, 1105, false},
        {"Controller", 5, -1, 1105, false},
        // Unbound nodes match nothing: not the sum of the offsets minus 1, not -1.
        {"Send", -1, -1, 1099, false},
        {"LinearControl", -1, -1, 1099, false},
        {"LinearControlStereo", -1, 6, 1099, false},
        {"InputNO", -1, -1, -1, false},
        {"SendNO", -1, -1, -1, false},
    };
    for (const MatchCase& c : cases) {
        Tree node(Bound(c.keyword, c.controller, c.controller2));
        node->SetGroupOffset(100);
        node->SetControllerOffset(1000);
        // The start value differs by class, -1 for a send and 0 for the plain controller, so it is
        // read from the node instead of being assumed.
        const double before = node->GetLastValue();
        int m = 0;
        // One node is offered one value, so the change result and the match count have to agree
        // here; they part when a value repeats.
        EXPECT_EQ(node->MatchController(c.probe, 42, m), c.matches ? 1 : 0) << c.keyword << " " << c.probe;
        EXPECT_EQ(m, c.matches ? 1 : 0) << c.keyword << " " << c.probe;
        EXPECT_EQ(node->GetLastValue(), c.matches ? 42.0 : before) << c.keyword << " " << c.probe;
    }
}

// With both offsets at 0 the sum for an unbound node is exactly -1, equal to the number sent. A
// comparison without a test for unbound would match here.
TEST(MatchController, UnboundNodeWithoutOffsetsIgnoresMinusOne) {
    for (const char* keyword : {"Send", "Input", "LinearControl", "LogControl", "LogControlStereo"}) {
        Tree node(Bound(keyword, -1));
        int m = 0;
        EXPECT_EQ(node->MatchController(-1, 42, m), 0) << keyword;
        EXPECT_EQ(m, 0) << keyword;
    }
}

TEST(MatchController, EveryNodeOfTheTreeIsOffered) {
    // No short cut: both sends take the value, and the child list is reached too.
    Tree root(new CLogic);
    // Three nodes listen to 5: in a nested slot, in a direct slot and in the child list. Input 6
    // is there to show that a neighbour stays untouched.
    root->SetArg(0, N("Add", {Bound("Send", 5), Bound("Input", 6)}));
    root->SetArg(1, Bound("LinearControl", 5));
    root->AddTail(Bound("SendNO", 5));
    int m = 0;
    // The result is a flag and not a sum: three nodes changed and it is still 1, while m counts
    // all three.
    EXPECT_EQ(root->MatchController(5, 9, m), 1);
    EXPECT_EQ(m, 3);
    EXPECT_EQ(root->m_Arg[0]->m_Arg[0]->GetLastValue(), 9.0);
    EXPECT_EQ(root->m_Arg[1]->GetLastValue(), 9.0);
    EXPECT_EQ(dynamic_cast<CLogic*>(root->GetHead())->GetLastValue(), 9.0);
    // -1 is the start value, so Input 6 has not been written to.
    EXPECT_EQ(root->m_Arg[0]->m_Arg[1]->GetLastValue(), -1.0);

    EXPECT_EQ(root->MatchController(6, 1, m), 1);
    EXPECT_EQ(m, 4);
    // All three nodes match again with their old value: m rises from 4 to 7, but nothing changed
    // and the result is 0.
    EXPECT_EQ(root->MatchController(5, 9, m), 0);
    EXPECT_EQ(m, 7);
}

TEST(MatchController, ValueNodesNeverMatch) {
    // The number's value equals the controller number sent, and still it is no binding: its 5
    // names nothing.
    Tree number(Num(5));
    Tree literal(N("Literal"));
    int m = 0;
    EXPECT_EQ(number->MatchController(5, 5, m), 0);
    EXPECT_EQ(literal->MatchController(1, 0, m), 0);
    EXPECT_EQ(MatchList(number.get(), {Value(5, 5)}, m), 0);
    EXPECT_EQ(MatchList(literal.get(), {Value(0, 0)}, m), 0);
    EXPECT_EQ(m, 0);
}

// ---- MatchController, list form ---------------------------------------------------------

TEST(MatchControllerList, SeveralEntriesForOneControllerLastStays) {
    Tree node(Bound("Send", 5));
    node->SetGroupOffset(100);
    node->SetControllerOffset(1000);
    int m = 0;
    // The entries 1105 are taken in order, first 7 and then 9. 1106 belongs to no node here, and 5
    // is the bare number without the offsets.
    EXPECT_EQ(MatchList(node.get(), {Value(1105, 7), Value(1106, 1), Value(1105, 9), Value(5, 3)}, m), 1);
    EXPECT_EQ(m, 2);
    EXPECT_EQ(node->GetLastValue(), 9.0);

    EXPECT_EQ(MatchList(node.get(), {Value(1105, 9), Value(1105, 9)}, m), 0);
    EXPECT_EQ(m, 4);

    // An entry that changes the value makes the result 1 even if a later one restores it.
    EXPECT_EQ(MatchList(node.get(), {Value(1105, 4), Value(1105, 9)}, m), 1);
    EXPECT_EQ(node->GetLastValue(), 9.0);
}

TEST(MatchControllerList, ValuesAreThirtyTwoBit) {
    Tree node(Bound("LinearControl", 5));
    int m = 0;
    // 70000 lies above 65535 and is kept whole, as is the negative value below. The Combiner
    // treats list values differently and keeps their low 16 bits.
    EXPECT_EQ(MatchList(node.get(), {Value(5, 70000)}, m), 1);
    EXPECT_EQ(node->GetLastValue(), 70000.0);
    EXPECT_EQ(MatchList(node.get(), {Value(5, -3)}, m), 1);
    EXPECT_EQ(node->GetLastValue(), -3.0);
}

TEST(MatchControllerList, ForcedUpdateAfterOffsetChange) {
    Tree node(Bound("Input", 5));
    int m = 0;
    EXPECT_EQ(MatchList(node.get(), {Value(5, 7)}, m), 1);
    EXPECT_EQ(MatchList(node.get(), {Value(5, 7)}, m), 0);
    node->SetControllerOffset(10);
    // The node now answers to 5 + 10 = 15, so 5 misses it and the forced update remains pending.
    EXPECT_EQ(MatchList(node.get(), {Value(5, 7)}, m), 0);
    // The first entry uses up the forced update, the second is an unchanged repeat. One change is
    // enough for result 1, and both entries count as matches.
    EXPECT_EQ(MatchList(node.get(), {Value(15, 7), Value(15, 7)}, m), 1);
    EXPECT_EQ(MatchList(node.get(), {Value(15, 7)}, m), 0);
    EXPECT_EQ(m, 5);
}

TEST(MatchControllerList, NoClassesUnboundNodesAndEmptyLists) {
    Tree root(N("Add", {Bound("SendNO", 5), Bound("Send", -1)}));
    root->SetGroupOffset(100);
    root->SetControllerOffset(1000);
    int m = 0;
    // Each entry is a near miss: 1105 is SendNO's number with offsets that it ignores, 1099 is the
    // unbound send's -1 + 1100, and -1 is its stored number.
    EXPECT_EQ(MatchList(root.get(), {Value(1105, 1), Value(1099, 1), Value(-1, 1)}, m), 0);
    EXPECT_EQ(m, 0);
    EXPECT_EQ(MatchList(root.get(), {Value(5, 1)}, m), 1);
    EXPECT_EQ(m, 1);

    // A null list has to be accepted even with a count of 3, and an empty one changes nothing; m
    // stays at 1 through both.
    EXPECT_EQ(root->MatchController(static_cast<structControllerValue*>(nullptr), 3, m), 0);
    EXPECT_EQ(MatchList(root.get(), {}, m), 0);
    EXPECT_EQ(m, 1);
}

// ---- the Combiner ---------------------------------------------------------------------------

TEST(Combiner, LinkStatesAndEndAreas) {
    Tree tree(Combiner(500, 600));
    // The link states and areas are members of CLogicCombiner, so the tests need the derived type.
    // The Tree goes on holding the node; this pointer is a second view of it.
    auto* node = dynamic_cast<CLogicCombiner*>(tree.get());
    int m = 0;
    // The number less the table's start is the index: 503 - 500 = link 3. Link states keep the
    // value as sent.
    EXPECT_EQ(node->MatchController(503, 40000, m), 1);
    EXPECT_EQ(node->m_LinkState[3], 40000);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(node->MatchController(503, 40000, m), 0);
    EXPECT_EQ(m, 2);

    // Area numbers: the value range split into 7 steps between 8 areas, rounded.
    EXPECT_EQ(node->MatchController(601, 65535, m), 1);
    EXPECT_EQ(node->m_LinkAreas[1], 7);
    EXPECT_EQ(node->MatchController(601, 9362, m), 1);
    EXPECT_EQ(node->m_LinkAreas[1], 1);
    // Change is judged by the resulting area and not by the value sent: 9000 is 0.96 steps, which
    // rounds to the area 1 already stored. It still counts as a match.
    EXPECT_EQ(node->MatchController(601, 9000, m), 0); // still area 1
    EXPECT_EQ(node->MatchController(601, 4681, m), 1); // 0.49999 steps: area 0
    EXPECT_EQ(node->m_LinkAreas[1], 0);
    EXPECT_EQ(node->MatchController(601, 4682, m), 1); // 0.50006 steps: area 1
    EXPECT_EQ(node->m_LinkAreas[1], 1);
    EXPECT_EQ(m, 7);
}

TEST(Combiner, TableEnds) {
    Tree tree(Combiner(500, 600));
    auto* node = dynamic_cast<CLogicCombiner*>(tree.get());
    // Both tables are half open: links from 500 up to but not including 528, areas from 600 up to
    // but not including 656. Each end is probed just inside and just outside.
    struct {
        int controller;
        int matches;
    } cases[] = {{499, 0}, {500, 1}, {527, 1}, {528, 0}, {599, 0}, {600, 1}, {655, 1}, {656, 0}};
    for (auto c : cases) {
        // m starts anew for each case, so the test sees one table lookup and not a running total.
        int m = 0;
        node->MatchController(c.controller, 65535, m);
        EXPECT_EQ(m, c.matches) << c.controller;
    }
    EXPECT_EQ(node->m_LinkState[0], 65535);
    EXPECT_EQ(node->m_LinkState[27], 65535);
    EXPECT_EQ(node->m_LinkAreas[0], 7);
    EXPECT_EQ(node->m_LinkAreas[55], 7);
}

TEST(Combiner, OverlappingTablesBothTakeTheValue) {
    // Links occupy 0 to 27 and areas 0 to 55, so the first 28 numbers lie in both.
    Tree tree(Combiner(0, 0));
    auto* node = dynamic_cast<CLogicCombiner*>(tree.get());
    int m = 0;
    // One value sets link 2 to 65535 and end 2 to area 7. A search that stopped at the link table
    // would leave m at 1.
    EXPECT_EQ(node->MatchController(2, 65535, m), 1);
    EXPECT_EQ(m, 2);
    EXPECT_EQ(node->m_LinkState[2], 65535);
    EXPECT_EQ(node->m_LinkAreas[2], 7);
    // 40 lies in the area table only; an area change alone is reported.
    EXPECT_EQ(node->MatchController(40, 65535, m), 1);
    EXPECT_EQ(node->m_LinkAreas[40], 7);
    EXPECT_EQ(m, 3);
}

TEST(Combiner, SingleFormIgnoresGroupOffsetListFormSubtractsBoth) {
    Tree tree(Combiner(500, 600));
    auto* node = dynamic_cast<CLogicCombiner*>(tree.get());
    node->SetControllerOffset(10);
    node->SetGroupOffset(50);
    int m = 0;
    // The single form takes off the controller offset alone: 513 - 10 - 500 = link 3. Adding the
    // group offset as well gives 563, which misses.
    EXPECT_EQ(node->MatchController(513, 40000, m), 1);
    EXPECT_EQ(node->m_LinkState[3], 40000);
    EXPECT_EQ(node->MatchController(563, 1, m), 0);
    EXPECT_EQ(m, 1);

    // The list form takes off 10 + 50 = 60, so 513 becomes 453 and lies below both tables. The
    // same number that matched above has no effect here.
    EXPECT_EQ(MatchList(node, {Value(513, 2)}, m), 0);
    EXPECT_EQ(m, 1);
    // 564 - 60 - 500 = link 4, and 661 - 60 - 600 = end 1, where 65535 gives area 7.
    EXPECT_EQ(MatchList(node, {Value(564, 2), Value(661, 65535)}, m), 1);
    EXPECT_EQ(node->m_LinkState[4], 2);
    EXPECT_EQ(node->m_LinkAreas[1], 7);
    EXPECT_EQ(m, 3);
}

TEST(Combiner, ListValuesKeepTheirLowSixteenBits) {
    Tree tree(Combiner(500, 600));
    auto* node = dynamic_cast<CLogicCombiner*>(tree.get());
    int m = 0;
    // 0x10005 is cut to 5 before it is stored. The comparison uses the cut value too, so neither
    // the same entry again nor a plain 5 counts as a change.
    EXPECT_EQ(MatchList(node, {Value(500, 0x10005)}, m), 1);
    EXPECT_EQ(node->m_LinkState[0], 5);
    EXPECT_EQ(MatchList(node, {Value(500, 0x10005)}, m), 0);
    EXPECT_EQ(MatchList(node, {Value(500, 5)}, m), 0);
}

TEST(Combiner, NothingMatchesBeforeEvaluationOrBeyondTheTables) {
    // No Combiner() helper here: the node is as the factory builds it, with no Evaluate to set up
    // its tables.
    Tree fresh(N("Combiner"));
    int m = 0;
    const int first = 0; // a literal 0 would name the list form
    EXPECT_EQ(fresh->MatchController(first, 5, m), 0);
    EXPECT_EQ(MatchList(fresh.get(), {Value(0, 5)}, m), 0);
    EXPECT_EQ(m, 0);

    // A link count beyond the 32 links and 64 ends never indexes outside them.
    Tree tree(Combiner(500, 1000));
    auto* node = dynamic_cast<CLogicCombiner*>(tree.get());
    // Forty links would reach up to 539 and their 80 ends up to 1079. The search stops at the
    // array sizes instead, so 531 is the last link number and 1063 the last area number.
    node->m_LinkCount = 40;
    EXPECT_EQ(node->MatchController(531, 5, m), 1);
    EXPECT_EQ(node->MatchController(532, 5, m), 0);
    EXPECT_EQ(node->MatchController(1063, 65535, m), 1);
    EXPECT_EQ(node->MatchController(1064, 65535, m), 0);
    EXPECT_EQ(m, 2);
    // The limit applies to the lookup alone; the stored count is not corrected.
    EXPECT_EQ(node->m_LinkCount, 40);
}

TEST(Combiner, OneAreaOrNoneGivesAreaZero) {
    // The number of steps is the area count less one, so 1 gives zero steps and 0 or -3 a negative
    // number. These cases must not reach the scaling.
    for (int areas : {1, 0, -3}) {
        Tree tree(Combiner(500, 600));
        auto* node = dynamic_cast<CLogicCombiner*>(tree.get());
        node->m_AreaCount = areas;
        // 9 is a value the lookup can't produce here, so writing area 0 shows up both in the array
        // and as a change.
        node->m_LinkAreas[0] = 9;
        int m = 0;
        EXPECT_EQ(node->MatchController(600, 65535, m), 1) << areas;
        EXPECT_EQ(node->m_LinkAreas[0], 0) << areas;
    }
}

// ---- FIR change notification --------------------------------------------------------------

TEST(LogicFIR, ReportsEachTableChangeOnce) {
    // The node remembers the last table count it has seen and compares it with the shared one at
    // each MatchController call. Controller number and value play no part, so 12345 serves as a
    // mere trigger.
    Tree fir(N("LogicFIR"));
    int m = 0;
    // A new node has seen no count yet.
    EXPECT_EQ(fir->MatchController(12345, 1, m), 1);
    EXPECT_EQ(fir->MatchController(12345, 1, m), 0);
    RaiseFIRTableChangeCount();
    // An empty list must still ask the node, otherwise a host without new controller values would
    // miss a table change.
    EXPECT_EQ(MatchList(fir.get(), {}, m), 1);
    EXPECT_EQ(MatchList(fir.get(), {}, m), 0);
    // Two raises before the next call give one report, because the node compares counts and then
    // takes over the current one; it doesn't work off the difference.
    RaiseFIRTableChangeCount();
    RaiseFIRTableChangeCount();
    EXPECT_EQ(fir->MatchController(77, 0, m), 1);
    EXPECT_EQ(fir->MatchController(77, 0, m), 0);
    EXPECT_EQ(dynamic_cast<CLogicFIR*>(fir.get())->m_FIRChangeCount, GetFIRTableChangeCount());
    // A table change shows in the result alone. m counts controller matches, and there were none.
    EXPECT_EQ(m, 0);
}

TEST(LogicFIR, ChangeIsReportedThroughTheTree) {
    Tree root(N("Add", {N("LogicFIR"), Bound("Send", 5)}));
    int m = 0;
    // This call uses up the new FIR node's first report. Without it the first 1 below could come
    // from either node.
    root->MatchController(77, 0, m);
    EXPECT_EQ(root->MatchController(5, 1, m), 1); // the send
    EXPECT_EQ(root->MatchController(5, 1, m), 0);
    RaiseFIRTableChangeCount();
    // The send's value is unchanged, so this 1 can come from the FIR node alone.
    EXPECT_EQ(root->MatchController(5, 1, m), 1); // the tables
    EXPECT_EQ(m, 3);
}

// ---- ControlModify -----------------------------------------------------------------------

CLogic* LinearControl(int controller, double written) {
    return Bind(N("LinearControl", {Num(written), Num(-10), Num(10)}), controller);
}

TEST(ControlModify, MonoControlShiftsItsNumberAndTheWrittenOne) {
    // A number moves if it lies in low to high before the shift; where it lands doesn't matter.
    // The stored one is then held within 0 to 10000: 40 + 10000 is stored as 10000 but written as
    // 10040, and 40 - 100 is stored as 0 but written as -60.
    struct {
        int controller;
        int delta;
        int low;
        int high;
        int expected;
        double written;
    } cases[] = {
        {40, 10, 0, 50, 50, 50},          {60, 10, 0, 50, 60, 60}, // outside the range: nothing changes
        {40, 10000, 0, 50, 10000, 10040}, // the controller is limited, the text is not
        {40, -100, 0, 50, 0, -60},        {50, 1, 50, 50, 51, 51}, // the range is inclusive
    };
    for (auto c : cases) {
        Tree node(LinearControl(c.controller, c.controller));
        // The result counts binding numbers visited and not moves: it is 1 also for 60, which
        // stays where it is.
        EXPECT_EQ(node->ControlModify(c.delta, c.low, c.high), 1);
        EXPECT_EQ(dynamic_cast<CLinearControl*>(node.get())->m_Controller, c.expected) << c.controller;
        EXPECT_EQ(NumberIn(node.get(), 0), c.written) << c.controller;
        // The other number slots are not controller numbers.
        EXPECT_EQ(NumberIn(node.get(), 1), -10);
        EXPECT_EQ(NumberIn(node.get(), 2), 10);
    }
}

TEST(ControlModify, MonoClassesShiftIndependently) {
    for (const char* keyword : {"Input", "InputNO", "Send", "SendNO", "LogControl", "Controller"}) {
        // The number was computed (slot 0 is an expression): only the stored number moves.
        Tree node(Bound(keyword, 20));
        node->SetArg(0, N("Add", {Num(15), Num(5)}));
        // 20 + 5 = 25 in the node. The 15 and the 5 inside the expression are left alone, since
        // neither names a controller by itself.
        EXPECT_EQ(node->ControlModify(5, 0, 100), 1) << keyword;
        int count = 0;
        EXPECT_EQ(node->GetController(count), 25) << keyword;
        EXPECT_EQ(NumberIn(node->m_Arg[0], 0), 15) << keyword;

        // A written number in range moves even though the stored one does not.
        Tree unbound(With(Bound(keyword, -1), {Num(20)}));
        // The range starts at -5 so that -1 lies inside it. If the range alone decided, the node
        // would move to -1 + 5 = 4 and become bound.
        unbound->ControlModify(5, -5, 100);
        EXPECT_EQ(unbound->GetController(count), 0) << keyword; // still unbound
        EXPECT_EQ(count, 0) << keyword;
        // The plain controller doesn't treat slot 0 as a written number and keeps 20; the others
        // move it to 25.
        EXPECT_EQ(NumberIn(unbound.get(), 0), std::string(keyword) == "Controller" ? 20 : 25) << keyword;
    }
}

TEST(ControlModify, StereoClassesDifferInWhichNumbersAreBound) {
    // The range used below, -5 to 100, lets both 0 and -1 through, so each row shows the class's
    // own test for bound. LinearControlStereo rules out 0 but moves -1 to 9, LogControlStereo
    // needs more than 0, and SendStereo accepts 0.
    struct {
        const char* keyword;
        int c1;
        int c2;
        int expected1;
        int expected2;
    } cases[] = {
        {"LinearControlStereo", 0, 5, 0, 15},                                     // not 0
        {"LinearControlStereo", -1, 5, 9, 15}, {"LogControlStereo", 0, 5, 0, 15}, // greater than 0
        {"LogControlStereo", -1, 5, -1, 15},   {"SendStereo", 0, 5, 10, 15},      // 0 or more
        {"SendStereo", -1, 5, -1, 15},         {"SendStereo", 5, 200, 15, 200},   // outside the range
    };
    for (auto c : cases) {
        Tree node(Bound(c.keyword, c.c1, c.c2));
        for (int slot = 0; slot < 4; ++slot)
            node->SetArg(slot, Num(slot == 3 ? 200 : 5));
        // 2 for each stereo node, also when just one of its numbers moved.
        EXPECT_EQ(node->ControlModify(10, -5, 100), 2) << c.keyword;
        int c1 = 0, c2 = 0;
        // Each stereo class is read through its own type; exactly one of the three casts is
        // expected to succeed.
        if (auto* n = dynamic_cast<CLinearControlStereo*>(node.get()))
            c1 = n->m_Controller, c2 = n->m_Controller2;
        if (auto* n = dynamic_cast<CLogControlStereo*>(node.get()))
            c1 = n->m_Controller, c2 = n->m_Controller2;
        if (auto* n = dynamic_cast<CLogicSendStereo*>(node.get()))
            c1 = n->m_Controller, c2 = n->m_Controller2;
        EXPECT_EQ(c1, c.expected1) << c.keyword << " " << c.c1;
        EXPECT_EQ(c2, c.expected2) << c.keyword << " " << c.c2;
        // Slots 1 and 2 hold the written controller numbers; slot 0 and 3 do not.
        EXPECT_EQ(NumberIn(node.get(), 0), 5) << c.keyword;
        // The written numbers move by range alone, so they reach 15 even in rows where the stored
        // number stood still.
        EXPECT_EQ(NumberIn(node.get(), 1), 15) << c.keyword;
        EXPECT_EQ(NumberIn(node.get(), 2), 15) << c.keyword;
        EXPECT_EQ(NumberIn(node.get(), 3), 200) << c.keyword;
    }
}

TEST(ControlModify, ResultsAddUpOverTheWalk) {
    Tree root(new CLogic);
    root->SetArg(0, Bound("Send", 1));
    // Slot 1 of the stereo control is where a written number may stand. Here it holds an Input, so
    // the walk has to go on below a binding node to reach it.
    root->SetArg(1, With(Bound("LinearControlStereo", 1, 2), {Num(0), Bound("Input", 3)}));
    root->SetArg(2, N("Add", {Bound("Controller", 4), Num(4)}));
    root->AddTail(Bound("SendNO", 5));
    // 1 + (2 + 1) + 1 + 1, and every bound number moved.
    EXPECT_EQ(root->ControlModify(100, 0, 10), 6);
    int count = 0;
    // Each node is asked by itself. Asking the root would return the first answer and hide the
    // rest.
    EXPECT_EQ(root->m_Arg[0]->GetController(count), 101);
    EXPECT_EQ(root->m_Arg[1]->m_Arg[1]->GetController(count), 103);
    EXPECT_EQ(root->m_Arg[2]->m_Arg[0]->GetController(count), 104);
    EXPECT_EQ(NumberIn(root->m_Arg[2], 1), 4); // a number under "Add" names no controller
    EXPECT_EQ(dynamic_cast<CLogic*>(root->GetHead())->GetController(count), 105);
    auto* stereo = dynamic_cast<CLinearControlStereo*>(root->m_Arg[1]);
    EXPECT_EQ(stereo->m_Controller, 101);
    EXPECT_EQ(stereo->m_Controller2, 102);

    // Both numbers lie in the range but stand under no binding node, so nothing moves and the
    // result is 0.
    Tree plain(N("Add", {Num(1), Num(2)}));
    EXPECT_EQ(plain->ControlModify(1, 0, 10), 0);
    EXPECT_EQ(NumberIn(plain.get(), 0), 1);
}

TEST(ControlModify, CombinerMovesItsFirstNumbersWithTheWrittenOnes) {
    Tree tree(With(Combiner(500, 600), {Bound("Send", 5), Num(0), Num(1), Num(500), Num(600)}));
    auto* node = dynamic_cast<CLogicCombiner*>(tree.get());
    // The Combiner adds nothing to the result; the 1 comes from the send in slot 0. The range
    // decides about the written numbers, while a plain number in slot 3 or 4 is enough for its
    // table start to move.
    EXPECT_EQ(node->ControlModify(10, 0, 550), 1);
    EXPECT_EQ(NumberIn(node, 3), 510);
    EXPECT_EQ(node->m_LinkController, 510);
    EXPECT_EQ(NumberIn(node, 4), 600);      // outside the range ...
    EXPECT_EQ(node->m_AreaController, 610); // ... yet the table moves
    int count = 0;
    EXPECT_EQ(node->m_Arg[0]->GetController(count), 15); // the walk runs too
    EXPECT_EQ(NumberIn(node, 1), 0);
    EXPECT_EQ(NumberIn(node, 2), 1);

    // The range 0 to 0 excludes the written numbers, yet both table starts move and are held at
    // 10000.
    EXPECT_EQ(node->ControlModify(20000, 0, 0), 1);
    EXPECT_EQ(node->m_LinkController, 10000);
    EXPECT_EQ(node->m_AreaController, 10000);

    // Computed table numbers stay where evaluation put them.
    Tree computed(With(Combiner(500, 600), {Num(0), Num(0), Num(1), N("Add", {Num(500), Num(0)}), Num(600)}));
    auto* other = dynamic_cast<CLogicCombiner*>(computed.get());
    // Slot 3 is an expression, so the link start stays at 500 although it lies in the range. Slot
    // 4 is a plain number, and its table goes from 600 to 610.
    other->ControlModify(10, 0, 10000);
    EXPECT_EQ(other->m_LinkController, 500);
    EXPECT_EQ(other->m_AreaController, 610);
    EXPECT_EQ(NumberIn(other->m_Arg[3], 0), 500);
}

// ---- with evaluation: the numbers come from the text ------------------------------------

// The host rule (docs/host-guide.md): a parsed tree has no controller numbers until its first
// evaluation, and `matches` adds up over calls.
TEST(BoundAfterEvaluation, AParsedTreeMatchesNothingBeforeItsFirstEvaluation) {
    Tree tree(CLogic::ParseLogic("Add( LinearControl( 40, -10, 10 ), Send( Add( 40, 2 ), 3 ) )"));
    ASSERT_NE(tree, nullptr);
    int m = 0, low = -1, high = -1;
    // Parsing leaves 40 as a number in slot 0; the binding itself is still unset, so a matching
    // value is ignored and not kept for later.
    EXPECT_EQ(tree->MatchController(40, 65535, m), 0);
    EXPECT_EQ(m, 0);
    EXPECT_EQ(tree->GetControllerRange(low, high, 0), 0);
    EXPECT_EQ(low, -1);

    // Evaluation stores 40 from the plain number and 42 from the expression 40 + 2.
    tree->Evaluate();
    EXPECT_EQ(tree->GetControllerRange(low, high, 0), 2);
    EXPECT_EQ(low, 40);
    EXPECT_EQ(high, 42);
    EXPECT_EQ(tree->MatchController(40, 65535, m), 1);
    EXPECT_EQ(tree->MatchController(42, 7, m), 1);
    EXPECT_EQ(m, 2) << "one per matching node, summed over the calls";
    // MatchController updates the node's last value but not the value that the parent has stored
    // for slot 0. A host that wants to show the change must evaluate again.
    EXPECT_EQ(tree->m_ArgValue[0], -10.0) << "the shown value waits for the next evaluation";
    tree->Evaluate();
    EXPECT_EQ(tree->m_ArgValue[0], 10.0);
}

TEST(BoundAfterEvaluation, ControlTakesValuesAndFollowsRenumbering) {
    // LinearControl(40, -10, 10): controller 40, display range -10 ... 10.
    Tree node(N("LinearControl", {Num(40), Num(-10), Num(10)}));
    node->Evaluate();
    int count = 0;
    EXPECT_EQ(node->GetController(count), 40);
    int m = 0;
    // 65535 is the top of the controller's range and maps to the upper display limit 10; 0, sent
    // further down, maps to -10.
    EXPECT_EQ(node->MatchController(40, 65535, m), 1);
    EXPECT_EQ(node->Evaluate(), 10.0);

    // If the written number stayed at 40, the next Evaluate would undo the shift to 50.
    EXPECT_EQ(node->ControlModify(10, 0, 50), 1);
    node->Evaluate(); // evaluation re-reads the number from the text: it moved too
    EXPECT_EQ(node->GetController(count), 50);
    EXPECT_EQ(node->MatchController(50, 0, m), 1);
    EXPECT_EQ(node->Evaluate(), -10.0);
}

TEST(BoundAfterEvaluation, CombinerJoinsAreasThroughMatchedLinks) {
    // Combiner(mask, A, B, link controller, area controller): are areas 0 and 1 joined?
    Tree tree(N("Combiner", {Num(255), Num(0), Num(1), Num(500), Num(600)}));
    // This first evaluation also sets up the tables: link start 500, area start 600 and 28 links.
    EXPECT_EQ(tree->Evaluate(), 0.0);
    int count = 0;
    EXPECT_EQ(tree->GetController(count), 500);
    EXPECT_EQ(count, 28);

    int m = 0;
    // Link 0 has its ends at 600 and 601. The first still points to area 0, and 9362 sets the
    // second to area 1.
    EXPECT_EQ(tree->MatchController(601, 9362, m), 1); // link 0 joins area 0 and area 1
    EXPECT_EQ(tree->Evaluate(), 0.0);                  // ... but is closed
    // 500 is the state of link 0. 40000 closes the connection and 100 breaks it again, so the
    // switching point lies between the two.
    EXPECT_EQ(tree->MatchController(500, 40000, m), 1);
    EXPECT_EQ(tree->Evaluate(), 65535.0);
    EXPECT_EQ(tree->MatchController(500, 100, m), 1);
    EXPECT_EQ(tree->Evaluate(), 0.0);
    EXPECT_EQ(m, 3);
}

TEST(BoundAfterEvaluation, RenumberingShowsInThePrintedText) {
    Tree tree(CLogic::ParseLogic("Add( LinearControl( 40, -10, 10 ), Send( 45, 1 ), "
                                 "LinearControlStereo( 0, 41, 60, -10, 10 ), Send( Add( 40, 2 ), 3 ) )"));
    ASSERT_NE(tree, nullptr);
    tree->Evaluate();
    // Numbers from 40 to 50 rise by 100. The stereo control's 60 lies outside, and so do its
    // display limits, which aren't controller numbers anyway.
    tree->ControlModify(100, 40, 50);
    CStringA text;
    tree->PrintLogic(text);
    // Numbers that name a controller move; a computed number's parts and the stereo control's
    // number outside the range stay.
    EXPECT_EQ(std::string(text.str()),
              "Add( LinearControl( 140, -10, 10 ), Send( 145, 1 ), "
              "LinearControlStereo( 0, 141, 60, -10, 10 ), Send( Add( 40, 2 ), 3 ) )");
    // The next evaluation keeps the written numbers' new values; the computed 42, shifted in
    // the node only, comes back from its text.
    tree->Evaluate();
    int low = -1, high = -1;
    // The numbers are now 140, 145, 141, 60 and 42, with two from the stereo control. Had the
    // computed one stayed shifted at 142, low would be 60.
    EXPECT_EQ(tree->GetControllerRange(low, high, 0), 5);
    EXPECT_EQ(low, 42);
    EXPECT_EQ(high, 145);
}

// ---- values, controllers, offsets -----------------------------------------------------------

TEST(SetControlValue, EveryOutputOfTheTree) {
    Tree root(new CLogic);
    root->SetArg(0, N("Add", {Num(1), N("Output")}));
    root->AddTail(N("Output"));
    // Both outputs take the value, one from a nested slot and one from the child list, and the
    // result is still 1: it says whether there was an output, not how many.
    EXPECT_EQ(root->SetControlValue(1234), 1);
    EXPECT_EQ(dynamic_cast<CLogicOutput*>(root->m_Arg[0]->m_Arg[1])->m_OutputValue, 1234.0);
    EXPECT_EQ(dynamic_cast<CLogicOutput*>(root->GetHead())->m_OutputValue, 1234.0);

    Tree none(N("Add", {Bound("Send", 1), Num(2)}));
    EXPECT_EQ(none->SetControlValue(1), 0);
}

TEST(SetController, ReachesControllerNodesThroughArgumentsOnly) {
    Tree root(new CLogic);
    root->SetArg(0, N("Send", {N("Controller"), Num(0)}));
    root->AddTail(N("Controller"));
    // Unlike MatchController and SetControlValue, this walk leaves out the child list, so the
    // second controller node below keeps -1.
    EXPECT_EQ(root->SetController(42), 1);
    EXPECT_EQ(dynamic_cast<CLogicController*>(root->m_Arg[0]->m_Arg[0])->m_Controller, 42);
    EXPECT_EQ(dynamic_cast<CLogicController*>(root->GetHead())->m_Controller, -1);

    Tree listOnly(new CLogic);
    listOnly->AddTail(N("Controller"));
    EXPECT_EQ(listOnly->SetController(42), 0);
}

TEST(GetLastValue, BindingNodesAnswerTheirValueOthersZero) {
    for (const char* keyword : {"Send", "SendNO", "Input", "InputNO", "SendStereo", "LinearControl",
                                "LogControl", "LinearControlStereo", "LogControlStereo"}) {
        Tree node(Bound(keyword, 5));
        EXPECT_EQ(node->GetLastValue(), -1.0) << keyword;
    }
    Tree stereo(N("SendStereo"));
    // MatchController gives the stereo send no values, so the test writes the member directly to
    // see that GetLastValue reads it.
    dynamic_cast<CLogicSendStereo*>(stereo.get())->m_LastValue = 12.5;
    EXPECT_EQ(stereo->GetLastValue(), 12.5);
    // These classes answer 0 instead of -1, so a caller can't take 0 as proof that a controller
    // value has arrived.
    for (const char* keyword : {"Controller", "Output", "Number", "Combiner", "Add"}) {
        Tree node(N(keyword));
        EXPECT_EQ(node->GetLastValue(), 0.0) << keyword;
    }
}

// Every node of a small tree with all kinds of binding nodes, in the child list and in slots.
struct OffsetTree {
    // Root holds the nodes; the two lists below keep plain pointers into the tree and are good for
    // as long as it lives.
    Tree root{new CLogic};
    std::vector<CLogic*> all;
    // The nodes with a force flag, a subset of all. The root, the Add and the number take offsets
    // but have no flag, and ForceUpdate would fail on them.
    std::vector<CLogic*> binding;

    OffsetTree() {
        const char* keywords[] = {"Send",
                                  "SendNO",
                                  "Input",
                                  "InputNO",
                                  "SendStereo",
                                  "LinearControl",
                                  "LogControl",
                                  "LinearControlStereo",
                                  "LogControlStereo"};
        CLogic* add = N("Add");
        root->SetArg(0, add);
        all = {root.get(), add};
        int slot = 0;
        for (const char* keyword : keywords) {
            CLogic* node = Bound(keyword, 5);
            binding.push_back(node);
            all.push_back(node);
            // Four nodes go into the slots of the Add and five into the root's child list, so an
            // offset has to travel both ways to reach them all.
            if (slot < 4)
                add->SetArg(slot++, node);
            else
                root->AddTail(node);
        }
        CLogic* number = Num(1);
        root->SetArg(1, number);
        all.push_back(number);
        // Flags left from construction or binding are cleared, so a flag seen in a test comes from
        // the offset call under test.
        ClearForce();
    }
    // Covers the same classes as ForceUpdate. A binding class added to one has to be added to the
    // other and to the keywords above.
    void ClearForce() {
        for (CLogic* node : binding) {
            if (auto* n = dynamic_cast<CLogicInput*>(node)) n->m_ForceUpdate = 0;
            if (auto* n = dynamic_cast<CLogicSend*>(node)) n->m_ForceUpdate = 0;
            if (auto* n = dynamic_cast<CLogicSendStereo*>(node)) n->m_ForceUpdate = 0;
            if (auto* n = dynamic_cast<CLinearControl*>(node)) n->m_ForceUpdate = 0;
            if (auto* n = dynamic_cast<CLogControl*>(node)) n->m_ForceUpdate = 0;
            if (auto* n = dynamic_cast<CLinearControlStereo*>(node)) n->m_ForceUpdate = 0;
            if (auto* n = dynamic_cast<CLogControlStereo*>(node)) n->m_ForceUpdate = 0;
        }
    }
};

TEST(Offsets, ControllerOffsetReachesTheWholeTreeNegativeOnlyForces) {
    OffsetTree t;
    t.root->SetControllerOffset(7);
    for (CLogic* node : t.all)
        EXPECT_EQ(node->m_ControllerOffset, 7) << node->GetTypeName();
    for (CLogic* node : t.binding)
        EXPECT_EQ(ForceUpdate(node), 1) << node->GetTypeName();

    // Without clearing, the flags from the first call would still be 1 and the second check would
    // prove nothing.
    t.ClearForce();
    t.root->SetControllerOffset(-1);
    for (CLogic* node : t.all)
        EXPECT_EQ(node->m_ControllerOffset, 7) << node->GetTypeName();
    for (CLogic* node : t.binding)
        EXPECT_EQ(ForceUpdate(node), 1) << node->GetTypeName();
}

TEST(Offsets, GroupOffsetForcesOnlyWhenItChanges) {
    OffsetTree t;
    // 0 equals the offset the nodes start with, so no flag may rise. SetControllerOffset would
    // raise it even for an equal value.
    t.root->SetGroupOffset(0); // as constructed: no change
    for (CLogic* node : t.binding)
        EXPECT_EQ(ForceUpdate(node), 0) << node->GetTypeName();

    // Here a negative number is an offset like any other, whereas SetControllerOffset keeps the
    // old offset when it gets one.
    t.root->SetGroupOffset(-3); // negative values are stored
    for (CLogic* node : t.all)
        EXPECT_EQ(node->m_GroupOffset, -3) << node->GetTypeName();
    for (CLogic* node : t.binding)
        EXPECT_EQ(ForceUpdate(node), 1) << node->GetTypeName();

    t.ClearForce();
    // -3 again equals the stored offset, so the comparison is with the current value and not with
    // 0.
    t.root->SetGroupOffset(-3);
    for (CLogic* node : t.binding)
        EXPECT_EQ(ForceUpdate(node), 0) << node->GetTypeName();
}

} // namespace
