// Controller number 0 is a real number: a module's first control, input or send is written
// with 0 and reaches the wire as 0 plus the module's offsets. Every class that takes values
// must bind 0 when evaluated, report it in its range and take the values sent to it, in both
// forms of matching, without offsets and under them.
#include "support/LogicTree.h"

#include <tesmar/logic/LogicNodes.h>
#include <tesmar/net/ControlRecords.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using testsupport::Parse;
using testsupport::Tree;

struct Case {
    const char* text;
    bool ignoresOffsets; // the "No" classes
    bool stereo;         // the second controller is 1
};

const Case kCases[] = {
    {"LinearControl(0, 0, 65535)", false, false},
    {"LogControl(0, 1, 65535)", false, false},
    {"LinearControlStereo(1, 0, 1, 0, 65535)", false, true},
    {"LogControlStereo(1, 0, 1, 1, 65535)", false, true},
    {"Input(0)", false, false},
    {"Send(0, 5)", false, false},
    {"InputNO(0)", true, false},
    {"SendNO(0, 5)", true, false},
};

// The first value a node takes counts as a change; `value` differs from every earlier one.
void ExpectTakes(CLogic& node, int controller, int value, const std::string& how) {
    int matches = 0;
    EXPECT_EQ(node.MatchController(controller, static_cast<unsigned short>(value), matches), 1) << how;
    EXPECT_EQ(matches, 1) << how;
    EXPECT_EQ(node.GetLastValue(), value) << how;
    structControllerValue entry{};
    entry.controller = controller;
    entry.value = value + 1;
    matches = 0;
    EXPECT_EQ(node.MatchController(&entry, 1, matches), 1) << how << ", list form";
    EXPECT_EQ(matches, 1) << how << ", list form";
    EXPECT_EQ(node.GetLastValue(), value + 1) << how << ", list form";
}

void ExpectIgnores(CLogic& node, int controller, const std::string& how) {
    const double before = node.GetLastValue();
    int matches = 0;
    EXPECT_EQ(node.MatchController(controller, 777, matches), 0) << how;
    structControllerValue entry{};
    entry.controller = controller;
    entry.value = 778;
    EXPECT_EQ(node.MatchController(&entry, 1, matches), 0) << how << ", list form";
    EXPECT_EQ(matches, 0) << how;
    EXPECT_EQ(node.GetLastValue(), before) << how;
}

} // namespace

TEST(ControllerZero, EveryValueTakingClassBindsAndTakesIt) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        Tree tree = Parse(c.text);
        tree->Evaluate();

        // The host learns which controllers to ask for from the range.
        int low = -1, high = -1;
        EXPECT_EQ(tree->GetControllerRange(low, high, 0), c.stereo ? 2 : 1);
        EXPECT_EQ(low, 0);
        EXPECT_EQ(high, c.stereo ? 1 : 0);

        ExpectTakes(*tree, 0, 1000, "controller 0, no offsets");
        if (c.stereo) {
            ExpectIgnores(*tree, 1, "the second controller of a stereo control");
        }

        // A module placed at 1100: offsets re-address the node, and a value for 1100 (or, for
        // the "No" classes, still for 0) is taken, also when it equals the last one.
        tree->SetGroupOffset(100);
        tree->SetControllerOffset(1000);
        const int wire = c.ignoresOffsets ? 0 : 1100;
        int count = -1;
        const unsigned short first = tree->GetController(count);
        if (!c.stereo) {
            EXPECT_EQ(first, wire);
            EXPECT_EQ(count, 1);
        }
        int matches = 0;
        EXPECT_EQ(tree->MatchController(wire, 1001, matches), 1) << "the forced update after the offsets";
        ExpectTakes(*tree, wire, 2000, "under offsets");
        ExpectIgnores(*tree, c.ignoresOffsets ? 1100 : 0, "the number the offsets moved away from");

        // Evaluation keeps the number 0 (it is not "no controller") and shows the value taken.
        tree->Evaluate();
        low = high = -1;
        tree->GetControllerRange(low, high, 0);
        EXPECT_EQ(low, 0) << "evaluated again";
        if (std::string(c.text).rfind("Send", 0) != 0) { // a send's value is its argument's again
            EXPECT_EQ(tree->GetLastValue(), 2001.0);
        }
    }
}

// Controls show what controller 0 sent them, as the host sees it: the display value moves.
TEST(ControllerZero, ControlsShowTheValueOfControllerZero) {
    const struct {
        const char* text;
        double shown; // after controller 0 took 13107 (a fifth of the range)
    } cases[] = {
        {"LinearControl(0, 0, 100)", 20.0},
        {"LinearControlStereo(1, 0, 1, 0, 100)", 20.0},
        {"Input(0)", 13107.0},
        {"InputNO(0)", 13107.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Tree tree = Parse(c.text);
        const double before = tree->Evaluate();
        int matches = 0;
        tree->MatchController(0, static_cast<unsigned short>(13107), matches);
        EXPECT_EQ(matches, 1);
        EXPECT_NE(before, c.shown);
        EXPECT_DOUBLE_EQ(tree->Evaluate(), c.shown);
    }
}
