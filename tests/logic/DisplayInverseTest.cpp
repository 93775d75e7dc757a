// Typed values and handle drags turned into controller values: the answer, sent back into the
// tree, makes it show what was asked for.
#include <tesmar/logic/DisplayInverse.h>
#include <tesmar/logic/LogicNodes.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using namespace tesmar::logic;

namespace {

// Keeps a parsed tree together with the text it displayed when evaluated. InvertTypedValue takes
// both, because the typed text is judged against what the display showed around its number.
struct Evaluated {
    std::unique_ptr<CLogic> tree;
    std::string display;
};

// A text that does not parse only records a failure here and returns a null tree with an empty
// display. The callers dereference the tree at once, so their texts have to parse.
Evaluated Evaluate(const char* text) {
    Evaluated e{std::unique_ptr<CLogic>(CLogic::ParseLogic(text)), {}};
    EXPECT_TRUE(e.tree) << text;
    CStringA shown;
    if (e.tree) e.tree->Evaluate(shown);
    e.display = shown.str();
    return e;
}

// What the displayed control shows after the answer comes back from the unit.
double ShownAfter(CLogic& tree, const InverseAnswer& a) {
    // The cast keeps 16 bits, so the answer has to lie in 0 to 65535. The whole tree is evaluated
    // before the control is looked up, so that an IfElse has chosen its branch from current
    // values. The result is the control's own number, without the text that a Format puts around
    // it.
    int matches = 0;
    tree.MatchController(a.controller, static_cast<unsigned short>(a.value), matches);
    tree.Evaluate();
    return FindDisplayedControl(tree)->Evaluate();
}

} // namespace

TEST(DisplayInverse, TypedValuesWithTheDisplaysOwnTextReachTheControl) {
    struct Case {
        const char* text;
        const char* typed;
        int controller;
        double shows; // what the control shows after the value comes back
        double tolerance;
    };
    // The tolerances follow from the step between positions. From 20 to 20000 over 65535 steps,
    // one step is a factor of about 1.000105, or 0.1 Hz near 1000 Hz. A gain of 0 can be exact
    // because the centre rule gives 32768, and -20 is exact because it ends at position 0, which
    // shows -15.
    const Case cases[] = {
        {"Format(\"%s Hz\", LogControl(5, 20, 20000))", "1000 Hz", 5, 1000.0, 0.2},
        {"Format(\"%s Hz\", LogControl(5, 20, 20000))", " 1000 hz ", 5, 1000.0, 0.2}, // case and blanks
        {"Format(\"%s Hz\", LogControl(5, 20, 20000))", "1e3", 5, 1000.0, 0.2},
        {"Format(\"Gain %s dB\", LinearControl(7, -15, 15))", "Gain 0 dB", 7, 0.0, 0.0}, // the exact centre
        {"Format(\"Gain %s dB\", LinearControl(7, -15, 15))", "-20", 7, -15.0, 0.0},     // held to the range
        {"IfElse(0, LogControl(1, 20, 20000), LinearControl(2, 0, 100))", "25", 2, 25.0,
         0.01},                                                      // chosen branch
        {"LinearControl(3, 0, 10, 1000, 2000)", "+5", 3, 5.0, 0.01}, // a position range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " <- " + c.typed);
        Evaluated e = Evaluate(c.text);
        InverseAnswer a;
        std::string why;
        ASSERT_TRUE(InvertTypedValue(*e.tree, e.display, c.typed, a, why)) << why;
        EXPECT_EQ(a.controller, c.controller);
        EXPECT_FALSE(a.hasSecond);
        EXPECT_NEAR(ShownAfter(*e.tree, a), c.shows, c.tolerance);
    }
}

TEST(DisplayInverse, SaysWhyNothingCanBeSent) {
    struct Case {
        const char* text;
        const char* typed;
        const char* why;
    };
    // Each reason is matched as a part of the message. The short "not a number" is also contained
    // in the longer wording of the first case, so only that first case pins down which of the two
    // is given.
    const Case cases[] = {
        {"Format(\"%s Hz\", LogControl(5, 20, 20000))", "1000 Hzz",
         "is not a number as the display shows it"},
        {"Format(\"%s Hz\", LogControl(5, 20, 20000))", "abc", "not a number"},
        {"LogControl(5, 20, 20000)", "inf", "not a number"},
        {"LogControl(5, 20, 20000)", "nan", "not a number"},
        {"LogControl(5, 20, 20000)", "1000 Hz", "not a number"}, // the display shows no unit
        {"Add(LogControl(5, 20, 20000), 1)", "3", "comes from no control"},
        {"LogControl(-1, 20, 20000)", "100", "bound to no controller"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " <- " + c.typed);
        Evaluated e = Evaluate(c.text);
        InverseAnswer a;
        std::string why;
        EXPECT_FALSE(InvertTypedValue(*e.tree, e.display, c.typed, a, why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

TEST(DisplayInverse, AStereoControlAnswersItsSecondChannelWhenLinked) {
    Evaluated linked = Evaluate("LinearControlStereo(1, 5, 6, -15, 15)");
    InverseAnswer a;
    std::string why;
    ASSERT_TRUE(InvertTypedValue(*linked.tree, linked.display, "15", a, why)) << why;
    EXPECT_EQ(a.controller, 5);
    EXPECT_EQ(a.value, 65535);
    ASSERT_TRUE(a.hasSecond);
    EXPECT_EQ(a.controller2, 6);
    EXPECT_EQ(a.value2, 65535);
    Evaluated single = Evaluate("LinearControlStereo(0, 5, 6, -15, 15)");
    // The answer object is reused on purpose of the check below: it still holds hasSecond from the
    // linked control, so the call has to clear it.
    ASSERT_TRUE(InvertTypedValue(*single.tree, single.display, "15", a, why)) << why;
    EXPECT_FALSE(a.hasSecond);
}

TEST(DisplayInverse, DragsGoThroughTheGraphToTheControlOfTheAxis) {
    Evaluated e = Evaluate("Parametric(LogControl(5, 20, 20000), LinearControl(6, -15, 15), 1, 1)");
    InverseAnswer a;
    std::string why;
    // Evaluation alone is not enough for a drag: handle points exist only after CalculateResponse,
    // so the same request fails here and succeeds two lines further on.
    EXPECT_FALSE(InvertDrag(*e.tree, 0, 0, 0, 632.46, a, why)); // no responses yet
    e.tree->CalculateResponse();
    ASSERT_TRUE(InvertDrag(*e.tree, 0, 0, 0, 632.46, a, why)) << why;
    EXPECT_EQ(a.controller, 5);
    EXPECT_NEAR(a.value, 32768, 2);
    ASSERT_TRUE(InvertDrag(*e.tree, 0, 0, 1, 7.5, a, why)) << why;
    EXPECT_EQ(a.controller, 6);
    EXPECT_EQ(a.value, 49151); // 22.5 / 30 of 65535, rounded
    // The band draws a single handle curve, number 0. The message has to name the curve, the point
    // and the axis that led nowhere.
    EXPECT_FALSE(InvertDrag(*e.tree, 1, 0, 0, 100, a, why));
    EXPECT_NE(why.find("handle curve 1 point 0 along x"), std::string::npos) << why;
    EXPECT_FALSE(InvertDrag(*e.tree, 0, 0, 0, std::nan(""), a, why));
}

// Blanks are refused here although a typed value may have them around it. "1e999" is well formed
// but exceeds the range of a double, and "inf" is refused as a word.
TEST(DisplayInverse, StrictNumbersAreWholeTextsOfDigits) {
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {{"12", true, 12},    {"+5", true, 5},   {"-0.5", true, -0.5}, {"1e3", true, 1000},
                 {"12abc", false, 0}, {"", false, 0},    {" 1", false, 0},     {"1,5", false, 0},
                 {"0x10", false, 0},  {"inf", false, 0}, {"1e999", false, 0},  {"--1", false, 0}};
    for (const auto& c : cases) {
        double v = -1;
        EXPECT_EQ(ReadStrictNumber(c.text, v), c.ok) << c.text;
        if (c.ok) {
            // Exact comparison works because each accepted value, such as -0.5 or 1000, has an
            // exact binary form. After a refusal v is not checked, so nothing is promised about
            // it.
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}
