// Inverse evaluation along graphs: a dragged handle point reaches the control that feeds it
// through the node that drew it, the combining nodes and the branch that was drawn; the
// dynamics nodes convert the wanted coordinate into the parameter that moves the point.
#include "DevaluateProbe.h"

#include <tesmar/response/GraphBlock.h>

#include <regex>
#include <string>

using namespace devaltest;

namespace {

// "C12" stands for a linear control 0 ... 100 on controller 12: a wanted 50 gives 32768.
std::string Expand(const std::string& text) {
    static const std::regex control("C([0-9]+)");
    return std::regex_replace(text, control, "LinearControl( $1, 0, 100 )");
}

// The host's own case: a parametric band whose frequency is a logarithmic control. The handle
// dragged to 632.46 Hz gives the middle position; the unit echoes it, and the band shows the
// frequency where it was dropped.
TEST(DevaluateHost, ParametricFrequencyDragComesBackAsTheDisplayValue) {
    Tree tree = Parse("Parametric( LogControl( 7, 20, 20000 ), LinearControl( 8, -15, 15 ), 2, "
                      "Color( 255, 0, 0 ), \"Band 1\" )");
    ASSERT_NE(tree, nullptr);
    Draw(*tree);

    const Answer x = Solve(*tree, 0, 0, 0, 632.46);
    ASSERT_EQ(x.result, 1);
    EXPECT_EQ(x.controller, 7);
    EXPECT_NEAR(x.controllerValue, 32768, 1);

    int matches = 0;
    EXPECT_EQ(tree->MatchController(x.controller, static_cast<unsigned short>(x.controllerValue), matches),
              1);
    EXPECT_EQ(matches, 1);
    tree->Evaluate();
    EXPECT_NEAR(dynamic_cast<CLogControl&>(*tree->m_Arg[0]).m_Position, 632.46, 0.07);
    EXPECT_NEAR(tree->m_ArgValue[0], 632.46, 0.07);

    // The next calculation draws the handle where it was dropped.
    tree->CalculateResponse();
    const structLogicGraphBlock* block = tree->GetResponse();
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->count, 2);
    EXPECT_NEAR(block->curve[1].data[0].x, 632.46, 0.07);

    // Along y the request goes to the gain.
    const Answer y = Solve(*tree, 0, 0, 1, 6.0);
    EXPECT_EQ(y.result, 1);
    EXPECT_EQ(y.controller, 8);
    EXPECT_EQ(y.controllerValue, 45875); // (6 + 15) / 30 of 65535, rounded
}

struct RouteCase {
    const char* text; // C<n>: a control on controller n
    int curve, point, axis;
    int controller; // 0: the route fails
};
// Test listings show the case, not its bytes.
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.text; }

const RouteCase kRoutes[] = {
    // Handle at (frequency, gain).
    {"Parametric( C10, C11, C12, 0 )", 0, 0, 0, 10},
    {"Parametric( C10, C11, C12, 0 )", 0, 0, 1, 11},
    {"Parametric( C10, C11, C12, 0 )", 0, 0, 7, 11}, // any non-zero axis is y
    {"Parametric( C10, C11, C12, 0 )", 1, 0, 0, 0},
    {"ParametricFF( C10, C11, C12, 0 )", 0, 0, 0, 10},
    {"ParametricFF( C10, C11, C12, 0 )", 0, 0, 1, 11},
    {"HighShelf( C10, C11, 0 )", 0, 0, 0, 10},
    {"HighShelf( C10, C11, 0 )", 0, 0, 1, 11},
    {"LowShelf( C10, C11, 0 )", 0, 0, 1, 11},
    {"CDHorn( C10, C11, 0 )", 0, 0, 0, 10},
    {"CDHorn( C10, C11, 0 )", 0, 0, 1, 11},
    {"HighShelf1( C10, C11, C12, 0 )", 0, 0, 0, 10},
    {"LowShelf1( C10, C11, C12, 0 )", 0, 0, 1, 11},
    {"Highpass1( C10, C11, C12, C13, C14, 0 )", 0, 0, 0, 10},
    {"Highpass1( C10, C11, C12, C13, C14, 0 )", 0, 0, 1, 11},
    {"Highpass( C10, C11, C12, C13, C14, 0 )", 0, 0, 0, 10},
    {"Lowpass1( C10, C11, C12, C13, C14, 0 )", 0, 0, 1, 11},
    {"Lowpass( C10, C11, C12, C13, C14, 0 )", 0, 0, 0, 10},
    {"Lowpass( C10, C11, C12, C13, C14, 0 )", 2, 0, 0, 0},
    {"Rumble( C10, C11 )", 0, 0, 0, 10},
    {"Rumble( C10, C11 )", 0, 0, 1, 11},
    {"Node( C10, C11, 0 )", 0, 0, 0, 10},
    {"Node( C10, C11, 0 )", 0, 0, 1, 11},
    {"Node( C10 )", 0, 0, 1, 0}, // no y argument
    {"Node( C10 )", 0, 0, 0, 10},
    // Allpass: the handle sits on the 0-degree line.
    {"Allpass( C10, C11, C12, C13, 0 )", 0, 0, 0, 10},
    {"Allpass( C10, C11, C12, C13, 0 )", 0, 0, 1, 0},
    {"FlexEQ( C10, C11, C12, C13, 0 )", 0, 0, 0, 11},
    {"FlexEQ( C10, C11, C12, C13, 0 )", 0, 0, 1, 12},
    // Two handle curves: high-pass corner, low-pass corner; both at the gain.
    {"ProgBandpass1( C10, C11, C12, C13, C14, C15, C16, C17, C18, 0, 0 )", 0, 0, 0, 11},
    {"ProgBandpass1( C10, C11, C12, C13, C14, C15, C16, C17, C18, 0, 0 )", 1, 0, 0, 15},
    {"ProgBandpass1( C10, C11, C12, C13, C14, C15, C16, C17, C18, 0, 0 )", 0, 0, 1, 10},
    {"ProgBandpass1( C10, C11, C12, C13, C14, C15, C16, C17, C18, 0, 0 )", 1, 0, 1, 10},
    {"ProgBandpass1( C10, C11, C12, C13, C14, C15, C16, C17, C18, 0, 0 )", 2, 0, 0, 0},
    {"ProgBandpass1( C10, C11, C12, C13, C14, C15, C16, C17, C18, 0, 0 )", -1, 0, 0, 0},
    {"ProgBandpass( C10, C11, C12, C13, C14, C15, C16, C17, C18, 0, 0 )", 1, 0, 0, 15},
    // Graphic equaliser: point k is band k's gain, slot k + 2; only y moves.
    {"GraphicEQ( 3, 1, C12, C13, C14, 0 )", 0, 0, 1, 12},
    {"GraphicEQ( 3, 1, C12, C13, C14, 0 )", 0, 2, 1, 14},
    {"GraphicEQ( 3, 1, C12, C13, C14, 0 )", 0, 3, 1, 0}, // slot 5 is the handle, not a band
    {"GraphicEQ( 3, 1, C12, C13, C14, 0 )", 0, -1, 1, 0},
    {"GraphicEQ( 3, 1, C12, C13, C14, 0 )", 0, 1, 0, 0},
    {"GraphicEQ( 3, 1, C12, C13, C14, 0 )", 1, 1, 1, 0},
    {"GraphicEQ( 10, 1, C12, C13, C14, C15, C16, C17, C18, C19, C20, C21, 0 )", 0, 3, 1, 15},
    {"GraphicEQ( 31, 1, C12, C13, 0 )", 0, 1, 1, 13}, // bands limited to the filled slots
    {"GraphicEQ( 31, 1, C12, C13, 0 )", 0, 2, 1, 0},
    {"GraphicEQ( -2, 1, C12, C13, 0 )", 0, 0, 1, 0},
    // The branch that the last evaluation chose.
    {"IfElse( 1, Node( C10, C11, 0 ), Node( C20, C21, 0 ) )", 0, 0, 0, 10},
    {"IfElse( 0, Node( C10, C11, 0 ), Node( C20, C21, 0 ) )", 0, 0, 0, 20},
    {"IfElse( 0, Node( C10, C11, 0 ), Node( C20, C21, 0 ) )", 0, 0, 1, 21},
    {"IfElse( Over( 3, 2 ), Node( C10, C11, 0 ), Node( C20, C21, 0 ) )", 0, 0, 1, 11},
    // Handle curves of the arguments, one after the other.
    {"Add( Node( C10, C11, 0 ), Node( C20, C21, 0 ) )", 0, 0, 0, 10},
    {"Add( Node( C10, C11, 0 ), Node( C20, C21, 0 ) )", 1, 0, 0, 20},
    {"Add( Node( C10, C11, 0 ), Node( C20, C21, 0 ) )", 1, 0, 1, 21},
    {"Add( Node( C10, C11, 0 ), Node( C20, C21, 0 ) )", 2, 0, 0, 0},
    {"Add( Node( C10, C11, 0 ), Node( C20, C21, 0 ) )", -1, 0, 0, 0},
    {"Subtract( Node( C10, C11, 0 ), Node( C20, C21, 0 ) )", 1, 0, 0, 20},
    {"Add( 5, Node( C20, C21, 0 ), Node( C30, C31, 0 ) )", 0, 0, 0, 20},
    {"Add( 5, Node( C20, C21, 0 ), Node( C30, C31, 0 ) )", 1, 0, 0, 30},
    {"Add( Node( C10, C11 ), Node( C20, C21, 0 ) )", 0, 0, 0, 20}, // the first draws no handle
    {"Add( Add( Node( C10, C11, 0 ), Node( C20, C21, 0 ) ), Node( C30, C31, 0 ) )", 1, 0, 0, 20},
    {"Add( Add( Node( C10, C11, 0 ), Node( C20, C21, 0 ) ), Node( C30, C31, 0 ) )", 2, 0, 0, 30},
    {"Add( IfElse( 0, Node( C10, C11, 0 ), Node( C20, C21, 0 ) ), Node( C30, C31, 0 ) )", 0, 0, 0, 20},
    {"Add( IfElse( 0, Node( C10, C11, 0 ), Node( C20, C21, 0 ) ), Node( C30, C31, 0 ) )", 1, 0, 0, 30},
    // Nodes that do not invert.
    {"Taper( 0, 60, 1, C13, C14, 0 )", 0, 0, 0, 0},
    {"SmallSpeakerEQ( C10 )", 0, 0, 0, 0},
    {"LogicFIR( C10 )", 0, 0, 0, 0},
    {"Send( 10, C11 )", 0, 0, 0, 0},
    {"Multiply( C10, 2 )", 0, 0, 0, 0},
    {"Limit( C10, 0, 100 )", 0, 0, 0, 0},
    {"Add( 1, 2 )", 0, 0, 0, 0},
};

class DevaluateRoute : public ::testing::TestWithParam<RouteCase> {};

TEST_P(DevaluateRoute, ReachesTheControlOrFailsWritingNothing) {
    const RouteCase& c = GetParam();
    SCOPED_TRACE(std::string(c.text) + " curve " + std::to_string(c.curve) + " point " +
                 std::to_string(c.point) + " axis " + std::to_string(c.axis));
    Tree tree = Parse(Expand(c.text));
    ASSERT_NE(tree, nullptr);

    // Before the first response calculation nothing has been drawn, so nothing can be dragged.
    tree->Evaluate();
    const Answer early = Solve(*tree, c.curve, c.point, c.axis, 50);
    EXPECT_EQ(early.result, 0);
    EXPECT_TRUE(early.Untouched());

    tree->CalculateResponse();
    const Answer a = Solve(*tree, c.curve, c.point, c.axis, 50);
    if (c.controller == 0) {
        EXPECT_EQ(a.result, 0);
        EXPECT_TRUE(a.Untouched()) << a.controller << " " << a.controllerValue;
    } else {
        EXPECT_EQ(a.result, 1);
        EXPECT_EQ(a.controller, c.controller);
        EXPECT_EQ(a.controllerValue, 32768);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryRoutingClass, DevaluateRoute, ::testing::ValuesIn(kRoutes));

// The combining nodes count the handle curves that the filter nodes actually drew: one per
// parametric band, n points in one curve for a graphic equaliser, one or two for a band-pass.
struct CountCase {
    const char* text;
    int curve, point, axis;
    int controller;
};

const CountCase kCounts[] = {
    {"Add( Parametric( C10, C11, 1, 0 ), Parametric( C20, C21, 1, 0 ) )", 1, 0, 0, 20},
    {"Add( Parametric( C10, C11, 1, 0 ), Parametric( C20, C21, 1, 0 ) )", 2, 0, 0, 0},
    // The first band has no handle argument, so it draws no handle curve.
    {"Add( Parametric( C10, C11, 1 ), Parametric( C20, C21, 1, 0 ) )", 0, 0, 1, 21},
    {"Add( GraphicEQ( 3, 1, C12, C13, C14, 0 ), Node( C30, C31, 0 ) )", 0, 2, 1, 14},
    {"Add( GraphicEQ( 3, 1, C12, C13, C14, 0 ), Node( C30, C31, 0 ) )", 1, 0, 0, 30},
    {"Add( ProgBandpass1( C10, C11, C12, C13, C14, C15, C16, C17, C18, 0, 0 ), Node( C30, C31, 0 ) )", 1, 0,
     0, 15},
    {"Add( ProgBandpass1( C10, C11, C12, C13, C14, C15, C16, C17, C18, 0, 0 ), Node( C30, C31, 0 ) )", 2, 0,
     0, 30},
    {"Add( ProgBandpass1( C10, C11, C12, C13, C14, C15, C16, C17, C18, 0 ), Node( C30, C31, 0 ) )", 1, 0, 0,
     30},
    {"Subtract( Highpass1( C10, C11, 1, 2, 0, 0 ), Lowpass1( C20, C21, 1, 2, 0, 0 ) )", 1, 0, 0, 20},
};

TEST(DevaluateRoute, CombinedGraphsCountTheFilterHandles) {
    for (const CountCase& c : kCounts) {
        SCOPED_TRACE(std::string(c.text) + " curve " + std::to_string(c.curve));
        Tree tree = Parse(Expand(c.text));
        ASSERT_NE(tree, nullptr);
        Draw(*tree);
        const Answer a = Solve(*tree, c.curve, c.point, c.axis, 50);
        if (c.controller == 0) {
            EXPECT_EQ(a.result, 0);
            EXPECT_TRUE(a.Untouched());
        } else {
            EXPECT_EQ(a.controller, c.controller);
        }
    }
}

// Every required argument must have been drawn, not just the one the route goes to.
TEST(DevaluateRoute, EveryRequiredArgumentNeedsItsGraph) {
    Tree tree = Parse(Expand("Parametric( C10, C11, C12, 0 )"));
    tree->Evaluate();
    tree->m_Arg[0]->CalculateResponse();
    tree->m_Arg[1]->CalculateResponse();
    EXPECT_EQ(Solve(*tree, 0, 0, 0, 50).result, 0);
    tree->m_Arg[2]->CalculateResponse();
    EXPECT_EQ(Solve(*tree, 0, 0, 0, 50).controller, 10);
}

// The request for a stereo control's second controller travels down the route.
TEST(DevaluateRoute, SecondControllerOfAStereoControl) {
    Tree tree =
        Parse(Expand("Add( Node( C10, C11, 0 ), Node( LinearControlStereo( 1, 20, 21, 0, 100 ), C30, 0 ) )"));
    Draw(*tree);
    const Answer second = Solve(*tree, 1, 0, 0, 100, 0);
    EXPECT_EQ(second.result, 1);
    EXPECT_EQ(second.controller, 21);
    EXPECT_EQ(second.controllerValue, 65535);
    EXPECT_TRUE(Solve(*tree, 0, 0, 0, 100, 0).Untouched()); // a mono control has none
}

// Dynamics and AGC: each handle point moves one parameter; the controls are probes that show
// the value they were asked for.
struct DynamicsCase {
    const char* text;
    int point, axis;
    double value;
    int controller;   // 0: the route fails
    double parameter; // the value the control is asked to show
};
// Test listings show the case, not its bytes.
void PrintTo(const DynamicsCase& c, std::ostream* os) { *os << c.text; }

const DynamicsCase kDynamics[] = {
    // Compressor, threshold -20 dB: point 1 is the threshold, point 2 the output at 0 dB.
    {"Dynamics( 0, T10, R11, 0 )", 1, 0, -30, 10, -30},
    {"Dynamics( 0, T10, R11, 0 )", 2, 1, -10, 11, 2},
    {"Dynamics( 0, T10, R11, 0 )", 2, 1, -15, 11, 4},
    {"Dynamics( 0, T10, R11, 0 )", 2, 1, -25, 11, 20}, // at or below the threshold: flat
    {"Dynamics( 0, T10, R11, 0 )", 0, 0, -40, 0, 0},
    {"Dynamics( 0, T10, R11, 0 )", 1, 1, -30, 0, 0},
    {"Dynamics( 0, T10, R11, 0 )", 2, 0, -10, 0, 0},
    // Gate, threshold -20 dB: point 2 is the threshold, point 1 the floor below it.
    {"Dynamics( 1, T10, R11, 0 )", 2, 0, -30, 10, -30},
    {"Dynamics( 1, T10, R11, 0 )", 1, 1, -30, 11, -10},
    {"Dynamics( 1, T10, R11, 0 )", 1, 1, -10, 11, 0}, // above the threshold: no range
    {"Dynamics( 1, T10, R11, 0 )", 3, 0, 0, 0, 0},
    {"Dynamics( 1, T10, R11, 0 )", 1, 0, -30, 0, 0},
    // Expander, threshold -20 dB: point 1 the threshold, point 0 where it reaches -48 dB.
    {"Dynamics( 2, T10, R11, 0 )", 1, 0, -25, 10, -25},
    {"Dynamics( 2, T10, R11, 0 )", 0, 0, -34, 11, 2},
    {"Dynamics( 2, T10, R11, 0 )", 0, 0, -20, 11, 20},
    {"Dynamics( 2, T10, R11, 0 )", 0, 0, -20.0001, 11, 32.767}, // 28 / 0.001: the probe's top
    {"Dynamics( 2, T10, R11, 0 )", 0, 1, -34, 0, 0},
    {"Dynamics( 2, T10, R11, 0 )", 2, 1, -10, 0, 0},
    {"Dynamics( 3, T10, R11, 0 )", 1, 0, -30, 0, 0},
    // AGC, threshold -20 dB, target -10 dB: point 1 threshold, point 2 target, point 3 the
    // output at 0 dB, L - L/r.
    {"AGC( T10, R11, L12, 0 )", 1, 0, -30, 10, -30},
    {"AGC( T10, R11, L12, 0 )", 2, 0, -5, 12, -5},
    {"AGC( T10, R11, L12, 0 )", 2, 0, -25, 12, -20}, // not below the threshold
    {"AGC( T10, R11, L12, 0 )", 3, 1, -5, 11, 2},
    {"AGC( T10, R11, L12, 0 )", 3, 1, -8, 11, 5},
    {"AGC( T10, R11, L12, 0 )", 3, 1, -12, 11, 32.767}, // 10 / 0.001: the probe's top
    {"AGC( T10, R11, L12, 0 )", 0, 0, -48, 0, 0},
    {"AGC( T10, R11, L12, 0 )", 3, 0, -5, 0, 0},
};

std::string ExpandDynamics(std::string text) {
    const std::pair<const char*, std::string> probes[] = {
        {"T10", Probe(10, -20)}, {"R11", Probe(11, 4)}, {"L12", Probe(12, -10)}};
    for (const auto& [name, probe] : probes)
        if (const auto at = text.find(name); at != std::string::npos) text.replace(at, 3, probe);
    return text;
}

class DevaluateDynamics : public ::testing::TestWithParam<DynamicsCase> {};

TEST_P(DevaluateDynamics, PointMovesItsParameter) {
    const DynamicsCase& c = GetParam();
    SCOPED_TRACE(std::string(c.text) + " point " + std::to_string(c.point) + " axis " +
                 std::to_string(c.axis));
    Tree tree = Parse(ExpandDynamics(c.text));
    ASSERT_NE(tree, nullptr);
    tree->SetResponseType(INPUT_CONTROL_DYNAMICS);
    tree->Evaluate();
    EXPECT_EQ(Solve(*tree, 0, c.point, c.axis, c.value).result, 0); // nothing drawn yet
    tree->CalculateResponse();

    const Answer a = Solve(*tree, 0, c.point, c.axis, c.value);
    if (c.controller == 0) {
        EXPECT_EQ(a.result, 0);
        EXPECT_TRUE(a.Untouched());
    } else {
        EXPECT_EQ(a.result, 1);
        EXPECT_EQ(a.controller, c.controller);
        EXPECT_NEAR(ProbeValue(a.controllerValue), c.parameter, 0.0011);
    }
    // Only the handle curve is offered.
    EXPECT_TRUE(Solve(*tree, 1, c.point, c.axis, c.value).Untouched());
}

INSTANTIATE_TEST_SUITE_P(DynamicsAndAGC, DevaluateDynamics, ::testing::ValuesIn(kDynamics));

// A value that is not a number passes through the conversions and reaches no position.
TEST(DevaluateDynamics, NotANumberReachesNoPosition) {
    Tree tree = Parse(ExpandDynamics("AGC( T10, R11, L12, 0 )"));
    Draw(*tree);
    const double nan = std::nan("");
    for (int point : {1, 2, 3}) {
        SCOPED_TRACE(point);
        const Answer a = Solve(*tree, 0, point, point == 3 ? 1 : 0, nan);
        EXPECT_EQ(a.result, 0);
        EXPECT_TRUE(a.Untouched());
    }
}

} // namespace
